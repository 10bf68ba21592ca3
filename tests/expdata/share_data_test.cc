// The shared property store across real processes, its recovery from a full,
// damaged or vanished environment, and the library's loader.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lmdb_env.h"
#include "platform/text.h"
#include "share_data_fixture.h"
#include "support/install_paths.h"
#include "support/log_utility.h"
#include "support/share_data.h"
#include "test_env.h"

namespace sharedatatest {
namespace {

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

TEST_F(ShareDataTest, FullMapGrowsToItsLimitThenDropsTheWriteAndTheWholeBatch) {
  const std::vector<uint8_t> mib(expdata::kMaxValueBytes, 0x5a);
  std::vector<uint8_t> back(expdata::kMaxValueBytes);
  constexpr int kStart = static_cast<int>(expdata::kMapSize / expdata::kMaxValueBytes);
  constexpr int kLimit = static_cast<int>(expdata::kMaxMapSize / expdata::kMaxValueBytes);
  int stored = 0;
  for (int i = 0; i < kLimit + 8; ++i) {
    std::u16string property = u"fill_" + platform::ToWide(i);
    tolvid::SetBytesProperty(u"fm", property, mib.data(), expdata::kMaxValueBytes);
    if (!tolvid::GetBytesProperty(u"fm", property, back.data(), expdata::kMaxValueBytes)) break;
    ++stored;
  }
  EXPECT_GT(stored, kStart) << "the map did not grow";
  ASSERT_LT(stored, kLimit) << "the map grew past its limit";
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

// A batch open on one thread (an instance publishing its state) while a
// reply on another thread writes the service time, and another process
// writes too: nobody waits for the batch, which stays unseen until its end.
TEST_F(ShareDataTest, OpenBatchMakesNoOtherThreadOrProcessWait) {
  auto child = StartChild();
  tolvid::BeginPropertyUpdate();
  ASSERT_TRUE(tolvid::SetIntProperty(u"nb", u"batch", 1));

  std::promise<void> wrote;
  std::future<void> written = wrote.get_future();
  std::thread reply([&] {
    tolvid::SetIntProperty(u"nb", u"srv_time", 5);
    wrote.set_value();
  });
  // Bounded: a writer stuck behind the batch is let go by its end below.
  const bool reply_done = written.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(reply_done) << "a single write waited for another thread's batch";
  EXPECT_EQ("ok", child->Ask("set-int nb.child 2")) << "another process waited for the batch";
  EXPECT_EQ("absent", child->Ask("get-int nb.batch"));
  EXPECT_EQ("5", child->Ask("get-int nb.srv_time"));
  EXPECT_EQ(2, tolvid::GetIntPropertyOr0(u"nb", u"child"));

  tolvid::EndPropertyUpdate();
  reply.join();
  EXPECT_EQ("1", child->Ask("get-int nb.batch"));

  // A thread that ends inside its batch publishes nothing and leaves
  // nothing held.
  std::thread([] {
    tolvid::BeginPropertyUpdate();
    tolvid::SetIntProperty(u"nb", u"lost", 3);
  }).join();
  EXPECT_TRUE(Absent(u"nb", u"lost"));
  EXPECT_EQ("ok", child->Ask("set-int nb.after 4"));
  EXPECT_EQ("absent", child->Ask("get-int nb.lost"));
}

TEST_F(ShareDataTest, BatchReadsSeeItsOwnPendingWritesAndRemovals) {
  expdata::IShareData* store = tolvid::GetShareData();
  tolvid::SetIntProperty(u"rw", u"old", 1);
  tolvid::SetIntProperty(u"rw", u"kept", 2);
  tolvid::SetIntProperty(u"ro", u"other", 3);
  tolvid::SetIntById(1004, 4);
  auto child = StartChild();

  store->BeginUpdate();
  store->SetInt(u"rw.new", 10, 1);
  store->SetInt(u"rw.new", 11, 1);
  store->SetText(u"rw.text", u"hi", 1);
  store->SetIntById(1004, 40);
  int64_t seen = 0;
  EXPECT_EQ(1, store->GetInt(u"rw.new", &seen, 1));
  EXPECT_EQ(11, seen);   // the later write wins
  store->BeginUpdate();  // nested: only the outer pair counts
  store->ResetProduct(u"rw");
  store->SetInt(u"rw.kept", 20, 1);  // written again after the removal
  store->SetText(u"rw.note", u"n", 1);
  store->EndUpdate();

  struct ReadCase {
    const char16_t* name;
    bool found;
    int64_t value;
  };
  const ReadCase reads[] = {
      {u"rw.old", false, 0},  {u"rw.new", false, 0},     {u"rw.kept", true, 20},
      {u"ro.other", true, 3}, {u"rw.missing", false, 0},
  };
  for (const ReadCase& r : reads) {
    int64_t v = -1;
    EXPECT_EQ(r.found ? 1 : 0, store->GetInt(r.name, &v, 1)) << platform::Utf16ToUtf8(r.name);
    EXPECT_EQ(r.found ? r.value : -1, v) << platform::Utf16ToUtf8(r.name);
  }
  uint32_t size = 0;
  EXPECT_EQ(0, store->GetBytes(u"rw.text", nullptr, &size, 1));
  EXPECT_EQ(0u, size);  // removed by the reset
  char16_t note[4] = {};
  size = sizeof note;
  EXPECT_EQ(1, store->GetBytes(u"rw.note", note, &size, 1));
  EXPECT_EQ(std::u16string(u"n"), note);
  EXPECT_EQ(1, store->GetIntById(1004, &seen));
  EXPECT_EQ(40, seen);

  // The inner end published nothing; other threads and processes see the
  // committed data, and a second thread's batch at the same time is its own.
  std::promise<void> second_done;
  std::future<void> second = second_done.get_future();
  std::thread other([&] {
    int64_t v = 0;
    EXPECT_EQ(1, store->GetInt(u"rw.kept", &v, 1));
    EXPECT_EQ(2, v);
    store->BeginUpdate();
    store->SetInt(u"rx.second", 7, 1);
    EXPECT_EQ(1, store->GetInt(u"rx.second", &v, 1));
    EXPECT_EQ(0, store->GetInt(u"rw.note", &v, 1));
    store->EndUpdate();
    second_done.set_value();
  });
  // Bounded: a second batch stuck behind this one is let go by its end.
  if (second.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "a batch waited for another thread's batch";
    store->EndUpdate();
    other.join();
    return;
  }
  other.join();
  EXPECT_EQ("1", child->Ask("get-int rw.old"));
  EXPECT_EQ("4", child->Ask("get-id 1004"));
  EXPECT_EQ("7", child->Ask("get-int rx.second"));

  store->EndUpdate();
  EXPECT_EQ("absent", child->Ask("get-int rw.old"));
  EXPECT_EQ("absent", child->Ask("get-int rw.new"));
  EXPECT_EQ("absent", child->Ask("get-text rw.text"));
  EXPECT_EQ("20", child->Ask("get-int rw.kept"));
  EXPECT_EQ("n", child->Ask("get-text rw.note"));
  EXPECT_EQ("40", child->Ask("get-id 1004"));
  EXPECT_EQ("3", child->Ask("get-int ro.other"));
}

// A batch is held in its thread's memory until its end: one that grows past
// its bound (a batch that is never ended, say) is dropped whole.
TEST_F(ShareDataTest, BatchPastItsBoundIsDroppedWholeAndLogged) {
  const std::vector<uint8_t> mib(expdata::kMaxValueBytes, 0x33);
  {
    tolvid::CSharePropertyBatch batch;
    tolvid::SetIntProperty(u"bb", u"first", 1);
    for (int i = 0; i < 17; ++i) {
      tolvid::SetBytesProperty(u"bb", u"big_" + platform::ToWide(i), mib.data(), mib.size());
    }
    tolvid::SetIntProperty(u"bb", u"last", 2);
    EXPECT_TRUE(Absent(u"bb", u"first"));  // dropped at once, not only at the end
  }
  EXPECT_TRUE(Absent(u"bb", u"first"));
  EXPECT_TRUE(Absent(u"bb", u"last"));
  std::vector<uint8_t> back(mib.size());
  EXPECT_FALSE(tolvid::GetBytesProperty(u"bb", u"big_0", back.data(), mib.size()));
  EXPECT_NE(std::string::npos, ReadLog().find("property store batch dropped"));
  {
    tolvid::CSharePropertyBatch batch;  // the thread's next batch is whole again
    tolvid::SetIntProperty(u"bb", u"next", 3);
  }
  EXPECT_EQ(3, tolvid::GetIntPropertyOr0(u"bb", u"next"));
}

// Another process grows the map past this process's (writing more than the
// map this process opened with holds); this process adopts the new size.
TEST_F(ShareDataTest, MapGrownByAnotherProcessIsAdopted) {
  ASSERT_TRUE(tolvid::SetIntProperty(u"gm", u"before", 1));  // opened at the first size
  constexpr uint32_t kValue = 1u << 20;
  constexpr int kCount = static_cast<int>(expdata::kMapSize / kValue) + 8;
  auto child = StartChild();
  ASSERT_EQ("ok",
            child->Ask("fill gm.fill_ " + std::to_string(kCount) + " " + std::to_string(kValue)));
  const std::string last = std::to_string(kCount - 1);
  std::vector<uint8_t> back(kValue);
  ASSERT_TRUE(
      tolvid::GetBytesProperty(u"gm", u"fill_" + platform::Utf8ToUtf16(last), back.data(), kValue));
  EXPECT_EQ(std::vector<uint8_t>(kValue, static_cast<uint8_t>(kCount - 1)), back);
  EXPECT_EQ(1, tolvid::GetIntPropertyOr0(u"gm", u"before"));
  ASSERT_TRUE(tolvid::SetIntProperty(u"gm", u"after", 2));
  EXPECT_EQ("2", child->Ask("get-int gm.after"));
  {
    tolvid::CSharePropertyBatch batch;
    tolvid::SetBytesProperty(u"gm", u"more", back.data(), kValue);
  }
  EXPECT_TRUE(tolvid::GetBytesProperty(u"gm", u"more", back.data(), kValue));
}

// The store keeps LMDB's default write path: its map is read-only, so a
// stray write through a pointer into it faults in the writing process
// instead of changing what every process reads.
TEST(ShareDataMap, StrayWriteIntoTheMapFaultsInsteadOfChangingTheStore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string folder = vektest::TempRoot() + "/stray";
  fs::create_directories(folder);
  std::unique_ptr<expdata::CLmdbEnv> env;
  ASSERT_EQ(0, expdata::CLmdbEnv::Open(folder, &env));
  char key_text[] = "sm.value";
  MDB_val key{sizeof key_text - 1, key_text};
  char stored[] = "\x02original";
  MDB_val value{sizeof stored - 1, stored};
  MDB_txn* txn = nullptr;
  ASSERT_EQ(0, mdb_txn_begin(env->env(), nullptr, 0, &txn));
  ASSERT_EQ(0, mdb_put(txn, env->props(), &key, &value, 0));
  ASSERT_EQ(0, mdb_txn_commit(txn));

  auto read = [&](MDB_val* out) {
    MDB_txn* reader = nullptr;
    if (mdb_txn_begin(env->env(), nullptr, MDB_RDONLY, &reader) != 0) return false;
    const bool ok = mdb_get(reader, env->props(), &key, out) == 0;
    mdb_txn_reset(reader);  // the map stays, and with it the page
    mdb_txn_abort(reader);
    return ok;
  };
  MDB_val in_map;
  ASSERT_TRUE(read(&in_map));
  EXPECT_DEATH(
      {
        LetFaultsEndTheProcess();
        static_cast<volatile char*>(in_map.mv_data)[1] = 'X';
      },
      "");
  MDB_val again;
  ASSERT_TRUE(read(&again));
  EXPECT_EQ(std::string(stored, sizeof stored - 1),
            std::string(static_cast<const char*>(again.mv_data), again.mv_size));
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
  const std::string module = "/" VEK_EXPDATA_MODULE_NAME;
  fs::copy_file(vektest::StageDir() + module, writable + module);
  // The copy itself loads: only the right given to others below refuses it.
  ASSERT_EQ(1, tolvid::LoadShareDataFrom(platform::Utf8ToUtf16(writable)));
  tolvid::UnloadShareData();
  ASSERT_EQ(nullptr, tolvid::GetShareData());
  ASSERT_TRUE(vektest::LetEveryoneWrite(writable + module));

  const std::string folders[] = {
      writable,
      VEK_TESTPROGS_DIR "/expdata_noexport",
      VEK_TESTPROGS_DIR "/expdata_initfails",
      VEK_TESTPROGS_DIR "/expdata_nullobject",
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
  tolvid::SetOwnModulePath(
      platform::Utf8ToUtf16(vektest::StageDir() + "/" VEK_EXPLOGIN_MODULE_NAME));
  EXPECT_EQ(1, tolvid::LoadShareData());
  EXPECT_TRUE(tolvid::SetIntProperty(u"ld", u"x", 1));
  EXPECT_EQ(1, tolvid::GetIntPropertyOr0(u"ld", u"x"));
}

}  // namespace
}  // namespace sharedatatest
