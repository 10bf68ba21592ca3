// Data files: the exact bytes written, round trips of every file-backed
// store, the refusal rules (each refused file is deleted, only item errors
// log), a staging overflow, and the version checks of the cached files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/global_property_cache.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/text.h"
#include "stores/cdn_level_data_impl.h"
#include "stores/cdn_msg_data_impl.h"
#include "stores/cdn_priv_data_impl.h"
#include "stores/cdn_section_data_impl.h"
#include "stores/cdn_task_data_impl.h"
#include "stores/serialize_archive.h"
#include "stores_fixture.h"
#include "support/md5.h"

namespace {

using namespace tolvid;

// Stores are reached by key through process-wide managers, so each test puts in place the records
// and files it relies on after PrepareProcess has run.
class DatFileTest : public ::testing::Test {
 protected:
  void SetUp() override { storestest::PrepareProcess(); }
};

// The bytes of v as they lie in memory, which matches the low-byte-first string literals below on
// a little-endian host.
std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST_F(DatFileTest, ArchiveWritesTheFormatByteForByte) {
  const std::u16string path = platform::PathAppend(platform::RoamingAppDataFolder(), u"a.dat");
  {
    // No call finishes the file, so the archive has to go out of scope before the bytes are read
    // back.
    CSerializeArchive archive(path, CSerializeArchive::kSave);
    ASSERT_EQ(1, archive.Open());
    archive.PutInt(7);
    archive.PutString(u"ab");
    archive.PutString(u"");
    archive.PutBlock("xyz", 3);
    archive.PutInt(-1);
  }
  // Strings and blocks are a byte count, the data, and zero padding to a multiple of 4. A string's
  // count includes its zero unit: "ab" is 3 units, so 6, padded to 8 bytes; the empty string is 2,
  // padded to 4. The block counts 3 and takes 4. With the two plain integers the payload is 36
  // bytes.
  const std::string payload = U32(7) + U32(6) + std::string("a\0b\0\0\0\0\0", 8) + U32(2) +
                              std::string(4, '\0') + U32(3) + std::string("xyz\0", 4) + U32(~0u);
  const Md5Digest digest = Md5(payload.data(), payload.size());
  // The header is 48 bytes: magic, format word 0, payload length, a zero word, the MD5 of the
  // payload alone, and 16 zero bytes. Another 16 zero bytes end the file, so a file is its payload
  // plus 64, here 100 bytes.
  const std::string expected = std::string("tvid") + U32(0) + U32(payload.size()) + U32(0) +
                               std::string(reinterpret_cast<const char*>(digest.data()), 16) +
                               std::string(16, '\0') + payload + std::string(16, '\0');
  EXPECT_EQ(expected, storestest::ReadBytes(path));

  CSerializeArchive archive(path, CSerializeArchive::kLoad);
  ASSERT_EQ(1, archive.Open());
  EXPECT_EQ(7, archive.GetInt());
  std::u16string text = u"keep";
  EXPECT_TRUE(archive.GetString(&text));
  EXPECT_EQ(u"ab", text);
  EXPECT_TRUE(archive.GetString(&text));
  EXPECT_EQ(u"", text);
  std::vector<uint8_t> block;
  EXPECT_TRUE(archive.GetBlock(&block));
  EXPECT_EQ((std::vector<uint8_t>{'x', 'y', 'z'}), block);
  EXPECT_EQ(-1, archive.GetInt());
  EXPECT_FALSE(archive.error());
  // Past the end: an absent string is no error, an absent integer is.
  EXPECT_FALSE(archive.GetString(&text));
  EXPECT_FALSE(archive.error());
  EXPECT_EQ(0, archive.GetInt());
  EXPECT_TRUE(archive.error());
}

// Saves, clears by loading into a fresh key's store is not possible (one
// store per key), so: save, reload, save again; the two files are equal.
template <class Manager>
void ExpectStableRoundTrip(const std::u16string& key) {
  // Load fills the same store that Save wrote from. Equal files show that what is written survives
  // reading, but say nothing of fields that are left out of the file; the callers check those one
  // by one.
  auto* store = Manager::GetInstance().GetData(key);
  ASSERT_EQ(1, Manager::GetInstance().Save(key));
  const std::u16string path = store->GetFilePath();
  const std::string first = storestest::ReadBytes(path);
  // Header and trailer alone take 64 bytes, so this makes sure there is a payload to compare.
  ASSERT_GT(first.size(), 64u);
  ASSERT_EQ(1, Manager::GetInstance().Load(key));
  ASSERT_EQ(1, Manager::GetInstance().Save(key));
  EXPECT_EQ(first, storestest::ReadBytes(path));
}

TEST_F(DatFileTest, EveryFileBackedStoreRoundTrips) {
  CCDNTaskDataImpl* tasks = CCDNTaskDataMgr::GetInstance().GetData(u"tolv");
  tasks->SetVersion(u"TaskEdition1");
  for (int i = 0; i < 5; ++i) tasks->AddTask(1000 + i, storestest::SampleTask(i));
  ExpectStableRoundTrip<CCDNTaskDataMgr>(u"tolv");
  TaskDefinition loaded;
  // The fields are checked after the Load inside the round trip, so they come from the file. A
  // field that is not stored falls back to its default, which also shows that the old record was
  // replaced.
  ASSERT_EQ(1, tasks->GetTask(1003, &loaded));
  const TaskDefinition sample = storestest::SampleTask(3);
  EXPECT_EQ(sample.intro, loaded.intro);
  EXPECT_EQ(sample.client.ver, loaded.client.ver);
  EXPECT_EQ(sample.expRankList, loaded.expRankList);
  ASSERT_EQ(2u, loaded.conditionList.size());
  EXPECT_EQ(u"fixed|/opt", loaded.conditionList[1].path);
  // The same client field is stored for privileges, as the check further down shows, so the two
  // record layouts must not be merged.
  EXPECT_EQ(u"", loaded.client.priv_exe_path);  // not stored
  EXPECT_EQ(u"TaskEdition1", tasks->GetVersion());

  CCDNPrivDataImpl* privileges = CCDNPrivDataMgr::GetInstance().GetData(u"tolv");
  PrivilegeDefinition priv;
  priv.cnname = u"priv";
  priv.client.wndwidth = 99;
  priv.client.priv_exe_path = u"/opt/x";
  priv.buttons.checkselfver = 1;
  priv.buttons.geted_btn = u"got";
  privileges->AddPriv(1001, priv);
  ExpectStableRoundTrip<CCDNPrivDataMgr>(u"tolv");
  PrivilegeDefinition loaded_priv;
  ASSERT_EQ(1, privileges->GetPriv(1001, &loaded_priv));
  EXPECT_EQ(0, loaded_priv.client.wndwidth);  // not stored
  EXPECT_EQ(u"/opt/x", loaded_priv.client.priv_exe_path);
  EXPECT_EQ(u"got", loaded_priv.buttons.geted_btn);

  CCDNMsgDataImpl* messages = CCDNMsgDataMgr::GetInstance().GetData(u"tolv");
  MessageDefinition message;
  message.tit = u"hello";
  message.starttime = -5;
  // 3 << 40 is 3298534883328, too large for 32 bits, and the start time is negative: a narrowed or
  // unsigned time would fail here.
  message.endtime = int64_t{3} << 40;
  message.conditionsor = u"cid1||cid2";
  messages->AddMessage(12, message);
  ExpectStableRoundTrip<CCDNMsgDataMgr>(u"tolv");
  MessageDefinition loaded_message;
  ASSERT_EQ(1, messages->GetMessage(12, &loaded_message));
  EXPECT_EQ(-5, loaded_message.starttime);
  EXPECT_EQ(int64_t{3} << 40, loaded_message.endtime);
  EXPECT_EQ(u"", loaded_message.conditionsor);  // not stored: conditions combine by AND

  CCDNLevelDataImpl* levels = CCDNLevelDataMgr::GetInstance().GetData(u"tolv");
  levels->AddLevel(1, LevelEntry{100, u"m1", 7});
  levels->AddLevel(2, LevelEntry{300, u"m2", 7});
  ExpectStableRoundTrip<CCDNLevelDataMgr>(u"tolv");
  ASSERT_TRUE(levels->GetLevelExp(2).has_value());
  EXPECT_EQ(300, levels->GetLevelExp(2)->exp);
  // The level was added with 7 here, so 0 means the field is not stored.
  EXPECT_EQ(0, levels->GetLevelExp(2)->reserved_int);

  CCDNSectionDataImpl* sections = CSectionDataMgr::GetInstance().GetData(u"tolv");
  sections->AddSection(PercentSection{0, 100, 10});
  sections->AddSection(PercentSection{100, 1000, 30});
  ExpectStableRoundTrip<CSectionDataMgr>(u"tolv");
  // 10 + 30. Sections loaded on top of those already held would give 80.
  EXPECT_EQ(40, sections->total());
}

// Each damaged file is refused, deleted, and logs nothing.
TEST_F(DatFileTest, DamagedFilesAreRefusedDeletedAndNotLogged) {
  CCDNTaskDataImpl* tasks = CCDNTaskDataMgr::GetInstance().GetData(u"tolv");
  tasks->AddTask(1000, storestest::SampleTask(0));
  ASSERT_EQ(1, CCDNTaskDataMgr::GetInstance().Save(u"tolv"));
  const std::u16string path = tasks->GetFilePath();
  const std::string good = storestest::ReadBytes(path);
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string changed = good;
  // The payload starts at byte 48, so byte 60 is inside it. One flipped bit leaves the length
  // right and only the digest wrong.
  changed[60] ^= 1;
  std::string format = good;
  // Byte 4 is the low byte of the format word, which follows the four magic bytes.
  format[4] = 1;
  std::string magic = good;
  magic[0] = 'T';
  // A file with an announced length of 0 and the right size for it: 16 bytes of words and 48 for
  // digest, zeros and trailer make 64.
  std::string empty_payload = "tvid" + U32(0) + U32(0) + U32(0) + std::string(48, '\0');
  const Md5Digest none = Md5("", 0);
  // The digest sits at offset 16. With the correct MD5 of no data in place, the empty payload is
  // the only reason left to refuse the file.
  std::memcpy(empty_payload.data() + 16, none.data(), 16);
  const Case cases[] = {
      {"exactly 64 bytes", empty_payload},
      {"changed payload byte", changed},
      {"one byte more", good + "x"},
      {"one byte less", good.substr(0, good.size() - 1)},
      {"format word 1", format},
      {"wrong magic", magic},
      {"empty file", ""},
  };
  for (const Case& c : cases) {
    storestest::WriteBytes(path, c.bytes);
    EXPECT_EQ(0, CCDNTaskDataMgr::GetInstance().Load(u"tolv")) << c.name;
    EXPECT_FALSE(platform::FileExists(path)) << c.name;
  }
  EXPECT_EQ(0, storestest::CountLog("serialize error"));
  // The store keeps what it held; an absent file is just absent.
  TaskDefinition kept;
  EXPECT_EQ(1, tasks->GetTask(1000, &kept));
  // The last case deleted the file, so this Load finds none. It returns 0 as a refusal does, and
  // callers cannot tell the two apart by the result.
  EXPECT_EQ(0, CCDNTaskDataMgr::GetInstance().Load(u"tolv"));
}

TEST_F(DatFileTest, OversizedFileIsRefusedUnread) {
  CCDNLevelDataImpl* levels = CCDNLevelDataMgr::GetInstance().GetData(u"tolv");
  const std::u16string path = levels->GetFilePath();
  storestest::WriteBytes(path, "tvid");
  // One byte over 64 MiB. Resizing extends the file on disk without building that much data in
  // memory.
  std::filesystem::resize_file(platform::NativePath(path), 67108864 + 1);
  EXPECT_EQ(0, CCDNLevelDataMgr::GetInstance().Load(u"tolv"));
  EXPECT_FALSE(platform::FileExists(path));
}

// A payload announcing more records than it holds: the records read stay,
// the error is logged once, the file is deleted.
TEST_F(DatFileTest, ShortPayloadLoadsPartlyLogsAndIsDeleted) {
  CCDNLevelDataImpl* levels = CCDNLevelDataMgr::GetInstance().GetData(u"tolv");
  const std::u16string path = levels->GetFilePath();
  {
    // Writing through the archive gives a correct length and digest, so the file passes the header
    // checks and the shortage shows only while the records are read.
    CSerializeArchive archive(path, CSerializeArchive::kSave);
    ASSERT_EQ(1, archive.Open());
    // An integer and a string come before the record count.
    archive.PutInt(0);
    archive.PutString(u"");
    archive.PutInt(3);  // three levels announced, one and a half present
    archive.PutInt(1);
    archive.PutInt(50);
    archive.PutString(u"m");
    archive.PutInt(2);
  }
  EXPECT_EQ(0, CCDNLevelDataMgr::GetInstance().Load(u"tolv"));
  EXPECT_FALSE(platform::FileExists(path));
  EXPECT_EQ(1, storestest::CountLog("serialize error [" + platform::Utf16ToUtf8(path) + "]"));
  ASSERT_TRUE(levels->GetLevelExp(1).has_value());
  EXPECT_EQ(50, levels->GetLevelExp(1)->exp);
  // The payload ends after the id 2. A missing integer reads as 0 and sets the archive's error,
  // yet the level is still added.
  ASSERT_TRUE(levels->GetLevelExp(2).has_value());  // its exp was missing: 0
  EXPECT_EQ(0, levels->GetLevelExp(2)->exp);
}

TEST_F(DatFileTest, StagingOverflowGivesAPartialFileThatLoadsPartly) {
  CCDNTaskDataImpl* tasks = CCDNTaskDataMgr::GetInstance().GetData(u"tolv");
  for (int i = 0; i < 200; ++i) {
    TaskDefinition t = storestest::SampleTask(i);
    t.desc = std::u16string(3000, u'd');  // 6 KB per task, 1.2 MB in all
    tasks->AddTask(1000 + i, t);
  }
  // Save reports success although the records do not all fit, so its result does not prove that
  // the file is complete.
  ASSERT_EQ(1, CCDNTaskDataMgr::GetInstance().Save(u"tolv"));
  const std::u16string path = tasks->GetFilePath();
  const long long size = platform::FileSize(path);
  EXPECT_GT(size, 64);
  // The payload is capped at 1 MiB; the other 64 bytes are header and trailer.
  EXPECT_LE(size, 1048576 + 64);
  // Emptied first, so that the ids counted below can only come from the file.
  tasks->Clear();
  const int logged = storestest::CountLog("serialize error [");
  EXPECT_EQ(0, CCDNTaskDataMgr::GetInstance().Load(u"tolv"));
  EXPECT_EQ(logged + 1, storestest::CountLog("serialize error ["));
  EXPECT_FALSE(platform::FileExists(path));
  std::vector<int32_t> ids;
  tasks->GetTaskIds(&ids);
  // One description takes 4 + 6004 bytes, so at most 174 tasks fit in 1048576 bytes, and fewer
  // with their other fields. The wide bounds keep the test independent of the exact record size.
  EXPECT_GT(ids.size(), 100u);
  EXPECT_LT(ids.size(), 200u);
}

TEST_F(DatFileTest, CountZeroKeepsTheRecordsHeld) {
  CCDNTaskDataImpl* tasks = CCDNTaskDataMgr::GetInstance().GetData(u"zero");
  ASSERT_EQ(1, CCDNTaskDataMgr::GetInstance().Save(u"zero"));  // N = 0
  tasks->AddTask(1000, storestest::SampleTask(0));
  // A file with no records loads successfully but does not empty the store: task 1000, added after
  // the save, stays.
  EXPECT_EQ(1, CCDNTaskDataMgr::GetInstance().Load(u"zero"));
  std::vector<int32_t> ids;
  tasks->GetTaskIds(&ids);
  EXPECT_EQ(std::vector<int32_t>{1000}, ids);
}

TEST_F(DatFileTest, ManagerKeysAreCaseSensitiveAndEmptyGivesNothing) {
  EXPECT_EQ(nullptr, CCDNTaskDataMgr::GetInstance().GetData(u""));
  EXPECT_EQ(0, CCDNTaskDataMgr::GetInstance().Save(u""));
  // Find only looks up, while GetData creates the store on first use. This line must therefore
  // come before the GetData call for "Tolv".
  EXPECT_EQ(nullptr, CCDNTaskDataMgr::GetInstance().Find(u"Tolv"));
  CCDNTaskDataImpl* lower = CCDNTaskDataMgr::GetInstance().GetData(u"tolv");
  CCDNTaskDataImpl* upper = CCDNTaskDataMgr::GetInstance().GetData(u"Tolv");
  EXPECT_NE(lower, upper);
  EXPECT_EQ(upper, CCDNTaskDataMgr::GetInstance().Find(u"Tolv"));
  EXPECT_EQ(u"Tolv", upper->key());
}

TEST_F(DatFileTest, DataFolderOverrideAppliesWhileTheFolderExists) {
  CCDNTaskDataImpl* tasks = CCDNTaskDataMgr::GetInstance().GetData(u"tolv");
  const std::u16string member = tasks->GetFilePath();
  EXPECT_EQ(
      platform::PathAppend(platform::RoamingAppDataFolder(), u"Vektolv/tolvid/tolv/VekDataTv1.dat"),
      member);
  // A folder name of this process: the data folder may be shared (Windows).
  const std::u16string folder = platform::PathAppend(
      platform::RoamingAppDataFolder(),
      u"moved-" + platform::ToWide(static_cast<long long>(platform::CurrentProcessId())));
  CGlobalPropertyCache::GetInstance().SetTextValue(u"tolv.PROPERTY_GLOBAL_CACHE_PATH", folder);
  // The property is already set, but a folder that does not exist is ignored. The path is worked
  // out on each call, so creating the folder is enough to change the next answer.
  EXPECT_EQ(member, tasks->GetFilePath());  // not there yet
  platform::CreateDirectories(folder);
  EXPECT_EQ(platform::PathAppend(folder, u"VekDataTv1.dat"), tasks->GetFilePath());
  // The web copy stays in the member data folder.
  EXPECT_EQ(platform::PathAppend(platform::PathFolder(member), u"VekWebDataTv1.dat"),
            tasks->GetWebFilePath());
}

TEST_F(DatFileTest, IsFileCurrentTable) {
  CCDNTaskDataImpl* tasks = CCDNTaskDataMgr::GetInstance().GetData(u"tolv");
  platform::RemoveFile(tasks->GetFilePath());
  // Without a file the answer is 0 even when no version is expected.
  EXPECT_EQ(0, tasks->IsFileCurrent(u""));  // no file
  CCDNTaskDataMgr::GetInstance().Save(u"tolv");
  struct Case {
    const char16_t* stored;
    const char16_t* expected;
    int32_t result;
  };
  // An empty version on either side counts as a match and case is ignored, so only two different
  // non-empty versions give 0.
  const Case cases[] = {
      {u"", u"", 1}, {u"", u"abc", 1}, {u"abc", u"", 1}, {u"abc", u"ABC", 1}, {u"abc", u"abd", 0}};
  for (const Case& c : cases) {
    // The file is not saved again, so the comparison follows the version held in the store, not
    // the one in the file.
    tasks->SetVersion(c.stored);
    EXPECT_EQ(c.result, tasks->IsFileCurrent(c.expected))
        << platform::Utf16ToUtf8(c.stored) << "/" << platform::Utf16ToUtf8(c.expected);
  }
}

TEST_F(DatFileTest, IsCacheCurrentTable) {
  CCDNTaskDataImpl* tasks = CCDNTaskDataMgr::GetInstance().GetData(u"tolv");
  CCDNTaskDataMgr::GetInstance().Save(u"tolv");
  const std::u16string web = tasks->GetWebFilePath();
  const std::u16string cfg = web + u".cfg";
  struct Case {
    const char* name;
    const char16_t* stored;
    const char16_t* expected;
    bool web_copy;
    const char* cfg_text;  // null: no cfg
    int32_t result;
    bool kept;
  };
  // The web copy and its cfg survive only when the data file's version and the cfg's ver both
  // match, ignoring case. Otherwise both are deleted, even a cfg standing alone. Without a web
  // copy the result is 1 for a matching version, but 0 when nothing is expected, unlike
  // IsFileCurrent.
  const Case cases[] = {
      {"no web copy, expected given", u"v1", u"v1", false, nullptr, 1, false},
      {"no web copy, nothing expected", u"v1", u"", false, nullptr, 0, false},
      {"web copy current", u"v1", u"v1", true, "[main]\nver=V1\n", 1, true},
      {"web copy stale", u"v1", u"v1", true, "[main]\nver=v0\n", 0, false},
      {"cfg without web copy", u"v1", u"v1", false, "[main]\nver=v1\n", 1, false},
      {"data file of another version", u"v1", u"v2", true, "[main]\nver=v1\n", 0, false},
  };
  for (const Case& c : cases) {
    tasks->SetVersion(c.stored);
    if (c.web_copy) storestest::WriteBytes(web, "web");
    if (c.cfg_text != nullptr) storestest::WriteBytes(cfg, c.cfg_text);
    EXPECT_EQ(c.result, tasks->IsCacheCurrent(c.expected)) << c.name;
    EXPECT_EQ(c.kept, platform::FileExists(web)) << c.name;
    EXPECT_EQ(c.kept, platform::FileExists(cfg)) << c.name;
    // Clears what a kept case leaves behind, so that the next case starts with neither file. A
    // missing file only makes the call return 0.
    ForceDeleteFile(web);
    ForceDeleteFile(cfg);
  }
}

TEST_F(DatFileTest, ForceDeleteFileClearsReadOnlyAndRefusesMissing) {
  const std::u16string path = platform::PathAppend(platform::RoamingAppDataFolder(), u"ro.dat");
  storestest::WriteBytes(path, "x");
  // Windows refuses to delete a read-only file, so the attribute has to be cleared before the
  // removal.
  ASSERT_TRUE(platform::SetFileReadOnly(path, true));
  EXPECT_NE(0u, platform::FileAttributes(path) & platform::kFileAttributeReadOnly);
  EXPECT_NE(0, ForceDeleteFile(path));
  EXPECT_FALSE(platform::FileExists(path));
  // The result tells a deletion from a file that was not there: non-zero for the first, 0 for the
  // second.
  EXPECT_EQ(0, ForceDeleteFile(path));
}

}  // namespace
