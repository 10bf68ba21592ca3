// The shared property store across real processes, its recovery from a full,
// damaged or vanished environment, and the library's loader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "store_child.h"
#include "support/install_paths.h"
#include "support/share_data.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;
using vektest::StoreChild;

std::string ChildProgram() { return std::string(VEK_TESTPROGS_DIR) + "/expdata_child_store"; }

std::string StoreFolder() { return vektest::TempRoot() + "/runtime/expdata"; }

std::string LogPath() { return vektest::TempRoot() + "/data/Vektolv/TolvId/explogin.log"; }

std::string ReadLog() {
  std::ifstream in(LogPath(), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

std::u16string Repeat(std::u16string_view unit, size_t times) {
  std::u16string text;
  for (size_t i = 0; i < times; ++i) text += unit;
  return text;
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

class ShareDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The error log is written only when its folder exists.
    fs::create_directories(vektest::TempRoot() + "/data/Vektolv/TolvId");
    ASSERT_EQ(1, tolvid::LoadShareDataFrom(platform::Utf8ToUtf16(vektest::StageDir())));
  }

  std::unique_ptr<StoreChild> StartChild() {
    auto child = std::make_unique<StoreChild>(ChildProgram(), vektest::StageDir());
    EXPECT_EQ("loaded", child->ReadLine());
    return child;
  }

  static bool Absent(std::u16string_view product, std::u16string_view property) {
    int32_t v = 0;
    return !tolvid::GetIntProperty(product, property, &v);
  }
};

TEST_F(ShareDataTest, ValuesWrittenByOneProcessAreReadByAnother) {
  const std::vector<uint8_t> vip = Pattern(140, 3);
  ASSERT_TRUE(tolvid::SetIntProperty(u"xp", u"score", -5));
  ASSERT_TRUE(tolvid::SetTextProperty(u"xp", u"user_name", u"Zo\u00eb"));
  ASSERT_TRUE(tolvid::SetBytesProperty(u"xp", u"vip_type", vip.data(), 140));
  ASSERT_TRUE(tolvid::SetIntById(1002, 1234));

  auto child = StartChild();
  EXPECT_EQ("-5", child->Ask("get-int xp.score"));
  EXPECT_EQ("Zo\xc3\xab", child->Ask("get-text xp.user_name"));
  EXPECT_EQ(Hex(vip), child->Ask("get-bytes xp.vip_type"));
  EXPECT_EQ("1234", child->Ask("get-id 1002"));
  EXPECT_EQ("absent", child->Ask("get-int xp.missing"));
  EXPECT_EQ("absent", child->Ask("get-int xp.user_name"));  // a text is not an integer

  const std::vector<uint8_t> status = Pattern(64, 9);
  EXPECT_EQ("ok", child->Ask("set-int xp.level 7"));
  EXPECT_EQ("ok", child->Ask("set-bytes xp.task_status_5 " + Hex(status)));
  EXPECT_EQ("ok", child->Ask("set-int xp.score 2147483647"));
  EXPECT_EQ(7, tolvid::GetIntPropertyOr0(u"xp", u"level"));
  EXPECT_EQ(2147483647, tolvid::GetIntPropertyOr0(u"xp", u"score"));
  std::vector<uint8_t> got(64);
  ASSERT_TRUE(tolvid::GetBytesItemProperty(u"xp", u"task_status", 5, got.data(), 64));
  EXPECT_EQ(status, got);
}

TEST_F(ShareDataTest, BatchIsInvisibleToOtherProcessesUntilItsEnd) {
  auto child = StartChild();
  ASSERT_EQ("ok", child->Ask("begin"));
  ASSERT_EQ("ok", child->Ask("set-int bt.a 1"));
  ASSERT_EQ("ok", child->Ask("set-text bt.b two"));
  ASSERT_EQ("ok", child->Ask("reset bt0"));
  EXPECT_EQ("1", child->Ask("get-int bt.a"));  // the writer sees its own batch

  // Reads here do not wait for the open batch, and see none of it.
  EXPECT_TRUE(Absent(u"bt", u"a"));
  uint32_t size = 0;
  EXPECT_EQ(0, tolvid::GetShareData()->GetBytes(u"bt.b", nullptr, &size, 1));
  EXPECT_EQ(0u, size);

  ASSERT_EQ("ok", child->Ask("end"));
  EXPECT_EQ(1, tolvid::GetIntPropertyOr0(u"bt", u"a"));
  EXPECT_EQ("two", child->Ask("get-text bt.b"));

  // The release operation ends a batch its thread left open, keeping it.
  tolvid::BeginPropertyUpdate();
  tolvid::SetIntProperty(u"bt", u"c", 3);
  EXPECT_EQ("absent", child->Ask("get-int bt.c"));
  tolvid::ReleaseShareData();
  EXPECT_EQ("3", child->Ask("get-int bt.c"));
  tolvid::SetIntProperty(u"bt", u"d", 4);  // the object is still in use
  EXPECT_EQ("4", child->Ask("get-int bt.d"));
}

TEST_F(ShareDataTest, WriterKilledInsideBatchLeavesStoreReadableWithoutHalfBatch) {
  {
    auto writer = StartChild();
    ASSERT_EQ("ok", writer->Ask("set-int kb.before 1"));
    ASSERT_EQ("ok", writer->Ask("begin"));
    ASSERT_EQ("ok", writer->Ask("set-int kb.half 2"));
    ASSERT_EQ("ok", writer->Ask("set-bytes kb.blob " + Hex(Pattern(4000, 1))));
    writer->Kill();  // dies holding the write transaction
  }
  EXPECT_EQ(1, tolvid::GetIntPropertyOr0(u"kb", u"before"));
  EXPECT_TRUE(Absent(u"kb", u"half"));
  std::vector<uint8_t> blob(4000);
  EXPECT_FALSE(tolvid::GetBytesProperty(u"kb", u"blob", blob.data(), 4000));

  // The dead writer's lock is taken over: both processes write again.
  ASSERT_TRUE(tolvid::SetIntProperty(u"kb", u"after", 3));
  EXPECT_EQ(3, tolvid::GetIntPropertyOr0(u"kb", u"after"));
  auto next = StartChild();
  EXPECT_EQ("3", next->Ask("get-int kb.after"));
  EXPECT_EQ("ok", next->Ask("set-int kb.next 4"));
  EXPECT_EQ(4, tolvid::GetIntPropertyOr0(u"kb", u"next"));
}

TEST_F(ShareDataTest, ResetOfOneProductKeepsOtherProductsAndIds) {
  const std::vector<uint8_t> status = Pattern(64, 5);
  tolvid::SetIntProperty(u"tolv", u"score", 10);
  tolvid::SetTextProperty(u"tolv", u"user_name", u"u");
  tolvid::SetBytesItemProperty(u"tolv", u"task_status", 3, status.data(), 64);
  tolvid::SetIntProperty(u"pel", u"score", 20);
  tolvid::SetIntProperty(u"tolvx", u"score", 30);  // same letters, another key
  tolvid::SetIntProperty(u"Tolv", u"score", 40);   // keys are case-sensitive
  tolvid::SetIntById(1003, 77);

  auto child = StartChild();
  ASSERT_EQ("ok", child->Ask("reset tolv"));
  EXPECT_TRUE(Absent(u"tolv", u"score"));
  EXPECT_EQ("absent", child->Ask("get-text tolv.user_name"));
  EXPECT_EQ("absent", child->Ask("get-bytes tolv.task_status_3"));
  EXPECT_EQ(20, tolvid::GetIntPropertyOr0(u"pel", u"score"));
  EXPECT_EQ(30, tolvid::GetIntPropertyOr0(u"tolvx", u"score"));
  EXPECT_EQ(40, tolvid::GetIntPropertyOr0(u"Tolv", u"score"));
  int32_t id = 0;
  EXPECT_TRUE(tolvid::GetIntById(1003, &id));
  EXPECT_EQ(77, id);
}

TEST_F(ShareDataTest, RefusesBadNamesAndBoundsReadsByTheCallersBuffer) {
  expdata::IShareData* store = tolvid::GetShareData();
  struct NameCase {
    std::u16string name;
    bool stored;
  };
  const std::u16string longest = u"bn." + std::u16string(508, u'a');  // 511 bytes
  const NameCase cases[] = {
      {longest, true},
      {longest + u"a", false},                           // 512 bytes
      {u"bn." + std::u16string(254, u'\u00e9'), true},   // 3 + 508 bytes
      {u"bn." + std::u16string(255, u'\u00e9'), false},  // 513 bytes in 258 code units
      {u"bn." + Repeat(u"\U0001F600", 127), true},       // 3 + 508 bytes
      {u"bn." + Repeat(u"\U0001F600", 128), false},      // 515 bytes
      {u"", false},
  };
  for (const NameCase& c : cases) {
    store->SetInt(c.name.c_str(), 5, 1);
    int64_t v = -1;
    EXPECT_EQ(c.stored ? 1 : 0, store->GetInt(c.name.c_str(), &v, 1)) << c.name.size();
    EXPECT_EQ(c.stored ? 5 : -1, v);
  }
  store->SetInt(nullptr, 1, 1);
  int64_t untouched = -1;
  EXPECT_EQ(0, store->GetInt(nullptr, &untouched, 1));
  EXPECT_EQ(0, store->GetInt(u"bn.absent", &untouched, 1));
  EXPECT_EQ(-1, untouched);

  // A value larger than the buffer is not copied; the needed size comes back.
  const std::vector<uint8_t> value = Pattern(100, 2);
  store->SetBytes(u"bn.bytes", value.data(), 100, 1);
  std::vector<uint8_t> small(99, 0xee);
  uint32_t size = 99;
  EXPECT_EQ(0, store->GetBytes(u"bn.bytes", small.data(), &size, 1));
  EXPECT_EQ(100u, size);
  EXPECT_EQ(std::vector<uint8_t>(99, 0xee), small);
  // The library's typed read wants the record's exact size.
  std::vector<uint8_t> wider(140, 0xee);
  EXPECT_FALSE(tolvid::GetBytesProperty(u"bn", u"bytes", wider.data(), 140));
  EXPECT_EQ(std::vector<uint8_t>(140, 0xee), wider);
  EXPECT_EQ(0, store->GetInt(u"bn.bytes", &untouched, 1));  // bytes are not an integer

  // An empty value is found with a buffer; without one the read only sizes.
  store->SetBytes(u"bn.empty", nullptr, 0, 1);
  size = 8;
  EXPECT_EQ(0, store->GetBytes(u"bn.empty", nullptr, &size, 1));
  EXPECT_EQ(0u, size);
  size = 8;
  EXPECT_EQ(1, store->GetBytes(u"bn.empty", small.data(), &size, 1));
  EXPECT_EQ(0u, size);

  // Values past the limit are refused, not cut.
  std::vector<uint8_t> huge(expdata::kMaxValueBytes + 1);
  store->SetBytes(u"bn.huge", huge.data(), static_cast<uint32_t>(huge.size()), 1);
  size = 0;
  EXPECT_EQ(0, store->GetBytes(u"bn.huge", nullptr, &size, 1));
  EXPECT_EQ(0u, size);
}

TEST_F(ShareDataTest, FullMapDropsTheWriteAndTheWholeBatch) {
  const std::vector<uint8_t> mib(expdata::kMaxValueBytes, 0x5a);
  std::vector<uint8_t> back(expdata::kMaxValueBytes);
  int stored = 0;
  for (int i = 0; i < 64; ++i) {
    std::u16string property = u"fill_" + platform::ToWide(i);
    tolvid::SetBytesProperty(u"fm", property, mib.data(), expdata::kMaxValueBytes);
    if (!tolvid::GetBytesProperty(u"fm", property, back.data(), expdata::kMaxValueBytes)) break;
    ++stored;
  }
  ASSERT_GT(stored, 0);
  ASSERT_LT(stored, 64) << "the map never filled";
  EXPECT_NE(std::string::npos, ReadLog().find("property store full"));

  {
    tolvid::CSharePropertyBatch batch;
    tolvid::SetIntProperty(u"fm", u"first", 1);
    tolvid::SetBytesProperty(u"fm", u"big", mib.data(), expdata::kMaxValueBytes);
    tolvid::SetIntProperty(u"fm", u"last", 2);
  }
  EXPECT_TRUE(Absent(u"fm", u"first"));
  EXPECT_TRUE(Absent(u"fm", u"last"));
  EXPECT_TRUE(tolvid::GetBytesProperty(u"fm", u"fill_0", back.data(), expdata::kMaxValueBytes));

  // Removing the product's properties frees the room again (LMDB reuses the
  // pages once the snapshot that still held them is two commits old).
  tolvid::ResetProductProperties(u"fm");
  EXPECT_FALSE(tolvid::GetBytesProperty(u"fm", u"fill_0", back.data(), expdata::kMaxValueBytes));
  tolvid::SetIntProperty(u"fm", u"after_reset", 1);
  tolvid::SetBytesProperty(u"fm", u"big", mib.data(), expdata::kMaxValueBytes);
  EXPECT_TRUE(tolvid::GetBytesProperty(u"fm", u"big", back.data(), expdata::kMaxValueBytes));
}

TEST_F(ShareDataTest, DamagedStoreIsRecreatedEmptyAndLogged) {
  ASSERT_TRUE(tolvid::SetIntProperty(u"dm", u"value", 1));
  // Another file takes the data file's place: random bytes, not an LMDB file.
  const std::string garbage = StoreFolder() + "/garbage";
  {
    std::mt19937 random(7);
    std::ofstream out(garbage, std::ios::binary);
    for (int i = 0; i < 65536; ++i) out.put(static_cast<char>(random()));
  }
  ASSERT_EQ(0, std::rename(garbage.c_str(), (StoreFolder() + "/data.mdb").c_str()));

  auto child = StartChild();  // opens the damaged files: recreates them
  EXPECT_EQ("absent", child->Ask("get-int dm.value"));
  EXPECT_EQ("ok", child->Ask("set-int dm.fresh 5"));
  EXPECT_NE(std::string::npos, ReadLog().find("property store damaged"));

  // This process notices its file was replaced (checked at the start of each
  // batch, and once a second otherwise) and moves to the new store.
  {
    tolvid::CSharePropertyBatch batch;
    ASSERT_TRUE(tolvid::SetIntProperty(u"dm", u"parent", 6));
  }
  EXPECT_EQ(5, tolvid::GetIntPropertyOr0(u"dm", u"fresh"));
  EXPECT_TRUE(Absent(u"dm", u"value"));
  EXPECT_EQ("6", child->Ask("get-int dm.parent"));
}

TEST_F(ShareDataTest, StoreWhoseFolderVanishedIsRecreated) {
  ASSERT_TRUE(tolvid::SetIntProperty(u"vf", u"a", 1));
  fs::remove_all(StoreFolder());
  {
    tolvid::CSharePropertyBatch batch;  // its start checks the files
    ASSERT_TRUE(tolvid::SetIntProperty(u"vf", u"b", 2));
  }
  EXPECT_TRUE(fs::exists(StoreFolder() + "/data.mdb"));
  EXPECT_TRUE(Absent(u"vf", u"a"));
  EXPECT_EQ(2, tolvid::GetIntPropertyOr0(u"vf", u"b"));
  auto child = StartChild();
  EXPECT_EQ("2", child->Ask("get-int vf.b"));
  EXPECT_NE(std::string::npos, ReadLog().find("property store files vanished"));

  // Single writes find out too, within the once-a-second check.
  child.reset();
  fs::remove_all(StoreFolder());
  EXPECT_TRUE(vektest::WaitUntil([] {
    tolvid::SetIntProperty(u"vf", u"c", 3);
    return tolvid::GetIntPropertyOr0(u"vf", u"c") == 3 && fs::exists(StoreFolder() + "/data.mdb");
  }));
}

TEST_F(ShareDataTest, ForkedChildOpensItsOwnEnvironment) {
  ASSERT_TRUE(tolvid::SetIntProperty(u"fk", u"parent", 1));
  tolvid::BeginPropertyUpdate();  // a batch open in the parent is not the child's
  tolvid::SetIntProperty(u"fk", u"pending", 9);
  int reads_done[2];
  ASSERT_EQ(0, pipe(reads_done));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int failed = 0;
    if (tolvid::GetIntPropertyOr0(u"fk", u"parent") != 1) failed |= 1;
    if (tolvid::GetIntPropertyOr0(u"fk", u"pending") != 0) failed |= 2;
    if (write(reads_done[1], "r", 1) != 1) failed |= 16;
    // This write waits for the parent's batch (one writer at a time).
    if (!tolvid::SetIntProperty(u"fk", u"child", 2)) failed |= 4;
    if (tolvid::GetIntPropertyOr0(u"fk", u"child") != 2) failed |= 8;
    _exit(failed);
  }
  char byte = 0;
  EXPECT_EQ(1, read(reads_done[0], &byte, 1));
  close(reads_done[0]);
  close(reads_done[1]);
  tolvid::EndPropertyUpdate();
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(2, tolvid::GetIntPropertyOr0(u"fk", u"child"));
  EXPECT_EQ(9, tolvid::GetIntPropertyOr0(u"fk", u"pending"));
  ASSERT_TRUE(tolvid::SetIntProperty(u"fk", u"parent", 3));
  EXPECT_EQ(3, tolvid::GetIntPropertyOr0(u"fk", u"parent"));
}

TEST_F(ShareDataTest, ThreadsWritingInBatchesAndAloneLoseNothingAndShowNoHalfBatch) {
  constexpr int kThreads = 4, kRounds = 40;
  auto name = [](int t, int i, char16_t part) {
    return u"t" + platform::ToWide(t) + u"_" + platform::ToWide(i) + part;
  };
  std::atomic<bool> done{false};
  std::atomic<int> half_batches{0};
  std::thread reader([&] {
    while (!done) {
      for (int t = 0; t < kThreads; ++t) {
        for (int i = 1; i < kRounds; i += 2) {
          // A batch writes "a" and "b" together and nothing removes them:
          // once "a" is seen, a later read must find "b" too.
          int32_t a = 0, b = 0;
          tolvid::GetIntById(1, &a);  // keeps id reads in the mix
          if (!tolvid::GetIntProperty(u"th", name(t, i, u'a'), &a)) continue;
          if (!tolvid::GetIntProperty(u"th", name(t, i, u'b'), &b)) ++half_batches;
        }
      }
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if (i % 2 == 0) {
          tolvid::SetIntProperty(u"th", name(t, i, u'a'), i);
          tolvid::SetIntById(1, i);
          continue;
        }
        tolvid::CSharePropertyBatch batch;
        tolvid::SetIntProperty(u"th", name(t, i, u'a'), i);
        tolvid::SetIntProperty(u"th", name(t, i, u'b'), i);
      }
    });
  }
  for (std::thread& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(0, half_batches.load());
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_EQ(i, tolvid::GetIntPropertyOr0(u"th", name(t, i, u'a'))) << t << " " << i;
    }
  }
}

// Two instances of the process load the store; the undo of one failed start
// must leave the store to the other.
TEST_F(ShareDataTest, UnloadUndoesOnlyItsOwnLoad) {
  ASSERT_EQ(1, tolvid::LoadShareDataFrom(platform::Utf8ToUtf16(vektest::StageDir())));
  tolvid::UnloadShareData();
  ASSERT_NE(nullptr, tolvid::GetShareData());
  EXPECT_TRUE(tolvid::SetIntProperty(u"ul", u"kept", 1));
  EXPECT_EQ(1, tolvid::GetIntPropertyOr0(u"ul", u"kept"));
  tolvid::UnloadShareData();
  EXPECT_EQ(nullptr, tolvid::GetShareData());
  EXPECT_FALSE(tolvid::SetIntProperty(u"ul", u"kept", 2));
}

// The loader refuses a module that fails the verification check, lacks the
// export, or whose object does not come up; nothing is kept then.
TEST(ShareDataLoader, RefusesModulesThatFailTheCheckOrLackExports) {
  tolvid::UnloadShareData();
  const std::string root = vektest::TempRoot() + "/modules";
  const std::string writable = root + "/writable";
  fs::create_directories(writable);
  fs::copy_file(vektest::StageDir() + "/VekExpData.so", writable + "/VekExpData.so");
  fs::permissions(writable + "/VekExpData.so", fs::perms::others_write, fs::perm_options::add);

  const std::string folders[] = {
      writable,
      std::string(VEK_TESTPROGS_DIR) + "/expdata_noexport",
      std::string(VEK_TESTPROGS_DIR) + "/expdata_initfails",
      std::string(VEK_TESTPROGS_DIR) + "/expdata_nullobject",
      root + "/missing",
  };
  for (const std::string& folder : folders) {
    EXPECT_EQ(0, tolvid::LoadShareDataFrom(platform::Utf8ToUtf16(folder))) << folder;
    EXPECT_EQ(nullptr, tolvid::GetShareData());
  }
  EXPECT_FALSE(tolvid::SetIntProperty(u"ld", u"x", 1));
  int32_t v = 5;
  EXPECT_FALSE(tolvid::GetIntProperty(u"ld", u"x", &v));
  EXPECT_EQ(5, v);

  // The module next to the library's own file.
  tolvid::SetOwnModulePath(platform::Utf8ToUtf16(vektest::StageDir() + "/libvekexplogin.so"));
  EXPECT_EQ(1, tolvid::LoadShareData());
  EXPECT_TRUE(tolvid::SetIntProperty(u"ld", u"x", 1));
  EXPECT_EQ(1, tolvid::GetIntPropertyOr0(u"ld", u"x"));
}

}  // namespace
