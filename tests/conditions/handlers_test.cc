// The five condition handlers on their real inputs: PE files with and
// without a version resource in folders named by "fixed", by the install
// folder and by an HKLM registry key; the suite module's version; the
// user's level in the shared property store; the daily status stores.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "conditions/cond_base_handler.h"
#include "conditions/condition_evaluator.h"
#include "conditions/condition_reader.h"
#include "net/json_reply.h"
#include "pe_image.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "stores/today_priv_status.h"
#include "stores/today_task_status.h"
#include "support/install_paths.h"
#include "support/share_data.h"
#include "test_env.h"

namespace tolvid {
namespace {

// The stream is a temporary, closed at the end of its statement, so the bytes are on disk before a
// handler opens the file. Binary mode keeps line-end bytes in the PE image unchanged.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string InstallDir() { return vektest::TempRoot() + "/install"; }

// The suite's data module as a file of this system ("VekUData.dll" -> its
// file name here), whose version is the suite's own.
std::string SuiteModuleFile() {
  return platform::Utf16ToUtf8(platform::ModuleFileName(u"VekUData.dll"));
}
std::string FilesDir() { return vektest::TempRoot() + "/files"; }

// Daily status stores of the test: a task store and a privilege store that
// hold what the test puts in.
struct TestTaskStatus : CTodayTaskStatus {
  // `emplace` keeps an existing entry, so adding an id a second time does not change its status.
  std::map<int32_t, TaskStatus> tasks;
  int32_t new_task = 0;
  void Clear() override { tasks.clear(); }
  void AddTaskStatus(int32_t id, const TaskStatus& s) override { tasks.emplace(id, s); }
  void OnTaskDone(int32_t, int32_t, int32_t, const std::u16string&) override {}
  int32_t GetTaskStatus(int32_t, TaskStatus*) override { return 0; }
  // The count check comes first because `tasks[id]` would insert an entry for an unknown id and
  // make HasTaskStatus() report it as held.
  int32_t IsFinished(int32_t id) override { return tasks.count(id) ? tasks[id].finished : 0; }
  int32_t GetLastExp(int32_t) override { return 0; }
  int32_t IsTaskAvailable(int32_t) override { return 1; }
  void SetAvailable(int32_t, int32_t) override {}
  int32_t HasTaskStatus(int32_t id) override { return tasks.count(id) ? 1 : 0; }
  // Set directly by the test; it does not follow from the contents of `tasks`.
  int32_t HasNewTask() override { return new_task; }
};

struct TestPrivStatus : CTodayPrivStatus {
  std::map<int32_t, PrivStatus> privs;
  void Clear() override { privs.clear(); }
  void AddPrivStatus(int32_t id, const PrivStatus& s) override { privs.emplace(id, s); }
  int32_t MarkGot(int32_t, int32_t) override { return 0; }
  int32_t SetUse(int32_t, int32_t, int32_t) override { return 0; }
  // A held privilege counts as got at `getstate` 1 and no other value; an unknown id gives 0
  // without being inserted.
  int32_t IsGot(int32_t id) override { return privs.count(id) && privs[id].getstate == 1 ? 1 : 0; }
  void RefreshSwitch(int32_t) override {}
  int32_t HasPrivStatus(int32_t id) override { return privs.count(id) ? 1 : 0; }
};

// Globals because the lambdas that hand them out capture nothing. Their contents outlast a single
// test.
TestTaskStatus g_tasks;
TestPrivStatus g_privs;

class Handlers : public ::testing::Test {
 protected:
  // Runs once before the tests of this fixture. The registry value has to be written before
  // GetInstallFolder() is first called, since a folder found earlier in the process would stay in
  // force.
  static void SetUpTestSuite() {
    // The install folder is found once per process, from the App Paths key.
    platform::RegWriteString(platform::Hive::kLocalMachine, kAppPathsKey, kAppPathsValue,
                             platform::Utf8ToUtf16(InstallDir()));
    WriteFile(InstallDir() + "/" + SuiteModuleFile(), vektest::PeImageWithVersion(1, 2, 3, 10));
    WriteFile(InstallDir() + "/plugins/p1/tool.dll", vektest::PeImageWithVersion(1, 2, 3, 10));
    WriteFile(FilesDir() + "/tool.dll", vektest::PeImageWithVersion(1, 2, 3, 10));
    // 600 bytes of text under a .dll name: the file exists but has no version to read.
    WriteFile(FilesDir() + "/plain.dll", std::string(600, 'x'));
    // Stops the suite at once if the process already settled on another install folder, instead of
    // letting the file tests fail one by one.
    ASSERT_EQ(GetInstallFolder(), platform::Utf8ToUtf16(InstallDir()));
    // The level tests need the loaded property store to set `level`.
    ASSERT_EQ(LoadShareDataFrom(platform::Utf8ToUtf16(vektest::StageDir())), 1);
  }
  // On Windows the value is in the registry every process shares: a value
  // left behind would name this test's removed folder as every later host's
  // install folder.
  static void TearDownTestSuite() {
    platform::RegDeleteValue(platform::Hive::kLocalMachine, kAppPathsKey, kAppPathsValue);
  }

  // Takes one condition through the reader and its handler, without the evaluator's combining
  // step. `task_id` goes to the reader, which stores it in the record for a type 10 condition.
  static int32_t Check(const std::string& condition, int32_t task_id = 0,
                       std::u16string_view product = u"tolv") {
    Json::Value object;
    EXPECT_TRUE(ParseJson(condition, &object)) << condition;
    ConditionRecord record;
    EXPECT_EQ(ReadCondition(object, task_id, &record), 1) << condition;
    std::unique_ptr<CCondBaseHandler> handler = CreateConditionHandler(record.type);
    EXPECT_NE(handler, nullptr);
    // -1 is neither of the handler results expected here, so a missing handler cannot pass for a
    // condition that does not hold.
    return handler == nullptr ? -1 : handler->Check(record, product);
  }

  // Builds the text through Json::Value so that backslashes in a path such as plugins\p1 are
  // escaped properly.
  static std::string FileVer(const std::string& path, const std::string& file,
                             const std::string& op, const std::string& fver) {
    Json::Value c(Json::objectValue);
    c["type"] = 2;
    c["path"] = path;
    c["filename"] = file;
    c["op"] = op;
    c["fver"] = fver;
    return c.toStyledString();
  }
};

TEST_F(Handlers, FileVersionInAFixedFolder) {
  const std::string fixed = "fixed|" + FilesDir();
  struct Case {
    std::string path, file, op, fver;
    int32_t result;
  } cases[] = {
      {fixed, "tool.dll", ">=", "1.2.3.10", 1},
      {fixed, "tool.dll", ">=", "1.2.3.11", 0},
      {fixed, "tool.dll", "<", "1.10.0.0", 1},
      {fixed, "tool.dll", "=", "1.2.3.10", 1},
      {fixed, "tool.dll", "==", "1.2.3.10", 0},
      {"FiXeD|" + FilesDir() + "/", "tool.dll", ">=", "1.0.0.0", 1},
      {fixed, "plain.dll", ">=", "0.0.0.0", 0},  // no version resource
      {fixed, "missing.dll", ">=", "0.0.0.0", 0},
      {"fixed|" + FilesDir() + "/none", "tool.dll", ">=", "0.0.0.0", 0},
      {FilesDir(), "tool.dll", ">=", "1.0.0.0", 0},  // no "|"
      {"other|" + FilesDir(), "tool.dll", ">=", "1.0.0.0", 0},
      {fixed, "", ">=", "1.0.0.0", 0},
      {fixed, "tool.dll", ">=", "", 0},
      {"Vektolv|plugins/p1", "tool.dll", ">=", "1.2.3.10", 1},
      {"vektolv|plugins\\p1", "tool.dll", "!=", "1.2.3.10", 0},
      {"Vektolv|", SuiteModuleFile(), ">", "1.2.3.9", 1},
  };
  for (const Case& c : cases) {
    // Most failing rows use a version that tool.dll would satisfy, so their 0 comes from the
    // folder, the file name or the missing resource rather than from the comparison.
    EXPECT_EQ(Check(FileVer(c.path, c.file, c.op, c.fver)), c.result)
        << c.path << " " << c.file << " " << c.op << " " << c.fver;
  }
}

TEST_F(Handlers, FileVersionInTheFolderOfARegistryPath) {
  const std::u16string key = u"SOFTWARE\\Vektolv\\Tool";
  // An empty value name means the key's default value. It names tool.exe, which this suite never
  // creates: what counts is the folder part, where tool.dll lies.
  ASSERT_TRUE(platform::RegWriteString(platform::Hive::kLocalMachine, key, u"",
                                       platform::Utf8ToUtf16(FilesDir() + "/tool.exe")));
  ASSERT_TRUE(platform::RegWriteString(platform::Hive::kLocalMachine, u"SOFTWARE\\Vektolv\\Root",
                                       u"", u"/tool.exe"));
  ASSERT_TRUE(platform::RegWriteString(platform::Hive::kLocalMachine, u"SOFTWARE\\Vektolv\\Bare",
                                       u"", u"tool.exe"));
  EXPECT_EQ(Check(FileVer("regpath|SOFTWARE\\Vektolv\\Tool", "tool.dll", ">=", "1.2.0.0")), 1);
  EXPECT_EQ(Check(FileVer("REGPATH|software\\vektolv\\tool", "tool.dll", "<", "1.2.0.0")), 0);
  EXPECT_EQ(Check(FileVer("regpath|SOFTWARE\\Vektolv\\Missing", "tool.dll", ">=", "1.0")), 0);
  EXPECT_EQ(Check(FileVer("regpath|", "tool.dll", ">=", "1.0")), 0);
  // Removing the file name from "/tool.exe" leaves no folder, and "tool.exe" below has none to
  // begin with; both give 0.
  EXPECT_EQ(Check(FileVer("regpath|SOFTWARE\\Vektolv\\Root", "tool.dll", ">=", "1.0")), 0);
  EXPECT_EQ(Check(FileVer("regpath|SOFTWARE\\Vektolv\\Bare", "tool.dll", ">=", "1.0")), 0);
}

// No path or file name is given: the version comes from the suite module written into the install
// folder during setup.
TEST_F(Handlers, OwnSuiteVersion) {
  EXPECT_EQ(Check(R"({"type":3,"fver":"1.2.3.10","op":">="})"), 1);
  EXPECT_EQ(Check(R"({"type":3,"fver":"1.2.3.10","op":"!="})"), 0);
  EXPECT_EQ(Check(R"({"type":3,"fver":"2.0.0.0","op":"<"})"), 1);
  EXPECT_EQ(Check(R"({"type":3,"fver":"1.2.3.10","op":"=="})"), 0);
}

TEST_F(Handlers, UserLevelFromTheSharedPropertyStore) {
  // The store is shared between tests, so a test that depends on the level sets it first.
  ASSERT_TRUE(SetIntProperty(u"tolv", u"level", 3));
  // A JSON number and a string are both accepted, as the reader turns the level into text before
  // the handler sees it.
  EXPECT_EQ(Check(R"({"type":8,"level":3,"op":">="})"), 1);
  EXPECT_EQ(Check(R"({"type":8,"level":"4","op":">="})"), 0);
  // Integer comparison takes "==", unlike the version comparison above.
  EXPECT_EQ(Check(R"({"type":8,"level":"3","op":"=="})"), 1);
  // Reading stops at the first non-digit, so "2x" counts as 2 and 3 > 2 holds.
  EXPECT_EQ(Check(R"({"type":8,"level":"2x","op":">"})"), 1);
  // An empty level fails outright; taken as 0 it would have made 3 >= 0 true.
  EXPECT_EQ(Check(R"({"type":8,"level":"","op":">="})"), 0);
  EXPECT_EQ(Check(R"({"type":8,"level":1,"op":">="})", 0, u"pel"), 0);  // no level: 0
}

TEST_F(Handlers, DailyStatusOfTheOwningItem) {
  // Both lookups answer for "tolv" alone, which lets the "pel" checks below run without a store.
  TodayTaskStatusStores().Install(
      [](std::u16string_view k) -> CTodayTaskStatus* { return k == u"tolv" ? &g_tasks : nullptr; });
  TodayPrivStatusStores().Install(
      [](std::u16string_view k) -> CTodayPrivStatus* { return k == u"tolv" ? &g_privs : nullptr; });
  TaskStatus done;
  done.finished = 1;
  g_tasks.AddTaskStatus(1005, done);
  // A default status is held but not finished, which differs from an id that is not held at all.
  g_tasks.AddTaskStatus(1006, TaskStatus{});
  PrivStatus got;
  got.getstate = 1;
  g_privs.AddPrivStatus(5001, got);
  g_privs.AddPrivStatus(5002, PrivStatus{});
  // A task record decides before a privilege record of the same id.
  g_privs.AddPrivStatus(1006, got);
  // The state compared is 0 for done and 2 for not yet. One condition gives `val` as a string with
  // "==", the other as a number with "=", so both spellings are covered.
  const std::string done_now = R"({"type":10,"val":"0","op":"=="})";
  const std::string not_yet = R"({"type":10,"val":2,"op":"="})";
  EXPECT_EQ(Check(done_now, 1005), 1);
  // Id 1006 is unfinished as a task but got as a privilege; the result 1 shows the task record was
  // used.
  EXPECT_EQ(Check(not_yet, 1006), 1);
  EXPECT_EQ(Check(done_now, 5001), 1);
  EXPECT_EQ(Check(not_yet, 5002), 1);
  EXPECT_EQ(Check(not_yet, 4242), 1);           // held nowhere: not yet
  EXPECT_EQ(Check(not_yet, 0), 1);              // a task's own condition refers to id 0
  EXPECT_EQ(Check(done_now, 1005, u"pel"), 0);  // no stores for the key
  // An empty `val` does not hold, though the task is done and its state is 0.
  EXPECT_EQ(Check(R"({"type":10,"val":"","op":"=="})", 1005), 0);

  g_tasks.new_task = 1;
  // Holds with neither `val` nor `op` present, purely from the store's new-task flag.
  EXPECT_EQ(Check(R"({"type":11})"), 1);
  g_tasks.new_task = 0;
  EXPECT_EQ(Check(R"({"type":11,"val":1,"op":"="})"), 0);
  EXPECT_EQ(Check(R"({"type":11})", 0, u"pel"), 0);
  // Takes the lookups away so that later tests in this process do not reach these stores.
  TodayTaskStatusStores().Install(nullptr);
  TodayPrivStatusStores().Install(nullptr);
}

TEST_F(Handlers, ShowConditionIsEvaluatedForTolvWhateverTheCaller) {
  // The two keys get different levels, so reading the level of "pel" would give 0 >= 5 and change
  // the first result.
  ASSERT_TRUE(SetIntProperty(u"tolv", u"level", 5));
  ASSERT_TRUE(SetIntProperty(u"pel", u"level", 0));
  EXPECT_EQ(EvaluateConditionText(
                R"({"conditions":[{"cid":1,"type":8,"level":"5","op":">="},)"
                R"({"cid":2,"type":3,"fver":"9.0.0.0","op":">="}],"conditionsor":"cid1||cid2"})"),
            1);
  EXPECT_EQ(EvaluateConditionText(
                R"({"conditions":[{"cid":1,"type":8,"level":"5","op":">="},)"
                R"({"cid":2,"type":3,"fver":"9.0.0.0","op":">="}],"conditionsor":"cid1&&cid2"})"),
            0);
}

TEST_F(Handlers, ParsedShowConditionFollowsTheCurrentLevel) {
  const std::string text = R"({"conditions":[{"cid":1,"type":8,"level":"5","op":">="}]})";
  // Parsed once, outside the loop, so the evaluations below must read the level afresh rather than
  // keep a result from parsing.
  const ParsedConditionText parsed = ParseConditionText(text);
  // The levels cross the limit of 5 in both directions, which would expose a result kept from the
  // previous round.
  for (int32_t level : {5, 4, 6, 0}) {
    ASSERT_TRUE(SetIntProperty(u"tolv", u"level", level));
    const int32_t expected = level >= 5 ? 1 : 0;
    EXPECT_EQ(EvaluateParsedCondition(parsed), expected) << level;
    EXPECT_EQ(EvaluateConditionText(text), expected) << level;
  }
}

// Covers the gaps around the handled types 2, 3, 8, 10 and 11, as well as zero and a negative
// type; callers must expect a null handler for these.
TEST_F(Handlers, NoHandlerForOtherTypes) {
  for (int32_t type : {0, 1, 4, 5, 6, 7, 9, 12, -1}) {
    EXPECT_EQ(CreateConditionHandler(type), nullptr) << type;
  }
}

}  // namespace
}  // namespace tolvid
