// The computations of the level, section and daily status stores, checked
// through the properties they publish in the real property store, and the
// not-installed check through the registry hive.
#include <gtest/gtest.h>

#include "core/global_property_cache.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "stores/cdn_level_data_impl.h"
#include "stores/cdn_section_data_impl.h"
#include "stores/status_blocks.h"
#include "stores/today_priv_status_impl.h"
#include "stores/today_task_status_impl.h"
#include "stores_fixture.h"
#include "support/share_data.h"

namespace {

using namespace tolvid;

// Runs each test against a freshly prepared process and a fixed service clock of 1000. Stores and
// properties are looked up by a text key, "tolv" in all tests but one, so what a store computes
// under a key is read back as properties under that same key.
class StoreLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storestest::PrepareProcess();
    // PrepareProcess has to load the property store first. A fatal failure here makes gtest skip
    // the test body, which would otherwise read properties from a null store.
    ASSERT_NE(nullptr, GetShareData()) << "the property store of the stage folder";
    // The service clock: "srv_time" stays the current service time.
    SetIntProperty(u"tolv", u"srv_time", 1000);
    SetIntProperty(u"tolv", u"local_time", INT32_MAX);
  }
  static int32_t Int(const char16_t* name) { return GetIntPropertyOr0(u"tolv", name); }
};

TEST_F(StoreLogicTest, LevelFromExperience) {
  CCDNLevelDataImpl* levels = CCDNLevelDataMgr::GetInstance().GetData(u"tolv");
  // Level i needs 100 * i experience, so the ten thresholds run from 100 to 1000.
  for (int i = 1; i <= 10; ++i) levels->AddLevel(i, LevelEntry{100 * i, u"", 0});
  struct Case {
    int32_t total;
    int32_t level;
    int32_t next;
  };
  // A total that meets a threshold exactly already has that level: 500 gives 5, while 999 still
  // gives 9. Below the first threshold the level is 0 and the next goal is 100. From 1000 up there
  // is no eleventh level, and 16777215 is published as the next goal.
  const Case cases[] = {
      {50, 0, 100}, {500, 5, 600}, {999, 9, 1000}, {1000, 10, 16777215}, {5000, 10, 16777215}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.level, levels->UpdateByExp(c.total)) << c.total;
    EXPECT_EQ(c.level, Int(u"level")) << c.total;
    EXPECT_EQ(c.next, Int(u"next_level_exp")) << c.total;
  }
  levels->SetLevel(37);
  char16_t icon[32] = {};
  // The size goes in as the buffer's capacity in bytes, not in characters: 64 for 32 char16_t.
  uint32_t size = sizeof icon;
  ASSERT_NE(0,
            GetShareData()->GetBytes(PropertyName(u"tolv", u"level_icon").c_str(), icon, &size, 0));
  EXPECT_EQ(std::u16string(u"1.1.2.0"), std::u16string(icon));
}

TEST_F(StoreLogicTest, LevelTableWithoutItsMiddleGivesNoLevel) {
  // The key "one" is used by no other test here, so its table is empty at the first call and the
  // ten levels of "tolv" cannot supply an answer.
  CCDNLevelDataImpl* levels = CCDNLevelDataMgr::GetInstance().GetData(u"one");
  EXPECT_EQ(-1, levels->UpdateByExp(10));
  levels->AddLevel(1, LevelEntry{100, u"", 0});
  // With level 1 as the only entry, a total of 50 gives -1, although the ten-level table gives
  // level 0 for the same total. Reaching the threshold of 100 is enough to get level 1 again.
  EXPECT_EQ(-1, levels->UpdateByExp(50));
  EXPECT_EQ(0, GetIntPropertyOr0(u"one", u"level"));
  EXPECT_EQ(1, levels->UpdateByExp(100));
  EXPECT_EQ(1, GetIntPropertyOr0(u"one", u"level"));
}

TEST_F(StoreLogicTest, PercentFromExperience) {
  CCDNSectionDataImpl* sections = CSectionDataMgr::GetInstance().GetData(u"tolv");
  EXPECT_FLOAT_EQ(2.0f, sections->UpdatePercent(100));  // empty table
  // The property holds hundredths of a percent as an integer, so 2.0 is published as 200.
  EXPECT_EQ(200, Int(u"percent"));
  sections->AddSection(PercentSection{0, 100, 10});
  sections->AddSection(PercentSection{100, 1000, 30});
  struct Case {
    int32_t exp;
    float percent;
    int32_t property;
  };
  // The third number of a section is its weight: 10 and 30 of 40 make the sections worth 25 and 75
  // percent. 100 ends the first section, giving 25; 550 is halfway through the second, giving 25 +
  // 0.5 * 75 = 62.5. The ends are clamped, 0 to 2 percent and 5000 to 99.99. The float nearest
  // 99.99 lies slightly below it, which is why the property is 9998 and not 9999.
  const Case cases[] = {
      {100, 25.0f, 2500}, {550, 62.5f, 6250}, {0, 2.0f, 200}, {5000, 99.99f, 9998}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(c.percent, sections->UpdatePercent(c.exp)) << c.exp;
    EXPECT_EQ(c.property, Int(u"percent")) << c.exp;
  }
}

TaskStatusBlock ReadTaskBlock(int32_t id) {
  TaskStatusBlock block{};
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failed read
  // the caller gets the zero-filled block, so its own checks may fail as well.
  EXPECT_TRUE(GetBytesItemProperty(u"tolv", u"task_status", id, &block, sizeof block)) << id;
  return block;
}

PrivStatusBlock ReadPrivBlock(int32_t id) {
  PrivStatusBlock block{};
  EXPECT_TRUE(GetBytesItemProperty(u"tolv", u"priv_status", id, &block, sizeof block)) << id;
  return block;
}

TEST_F(StoreLogicTest, DailyLimitsCountCompletions) {
  CTodayTaskStatusImpl* tasks = CTodayTaskStatusMgr::GetInstance().GetData(u"tolv");
  TaskStatus once;
  once.limitday = 1;
  TaskStatus thrice;
  thrice.limitday = 3;
  tasks->AddTaskStatus(1001, once);
  tasks->AddTaskStatus(1003, thrice);
  for (int i = 0; i < 2; ++i) tasks->OnTaskDone(1001, 5, 1234, u"");
  // The fourth call exceeds the daily limit of 3 and adds neither a completion nor experience: 3 *
  // 7 = 21. In the same way the second call for task 1001 leaves it at one completion and 5
  // experience.
  for (int i = 0; i < 4; ++i) tasks->OnTaskDone(1003, 7, 0, u"r");
  TaskStatus out;
  ASSERT_EQ(1, tasks->GetTaskStatus(1001, &out));
  EXPECT_EQ(1, out.todaytimes);
  EXPECT_EQ(5, out.todayexp);
  EXPECT_EQ(1234, out.mtime);
  ASSERT_EQ(1, tasks->GetTaskStatus(1003, &out));
  EXPECT_EQ(3, out.todaytimes);
  EXPECT_EQ(21, out.todayexp);
  EXPECT_EQ(u"r", out.rank);
  // The sum over both tasks, 5 + 21, so another task with experience in this test would change it.
  EXPECT_EQ(26, Int(u"today_exp"));
  const TaskStatusBlock block = ReadTaskBlock(1003);
  EXPECT_EQ(64, block.size);
  EXPECT_EQ(3, block.todaytimes);
  EXPECT_EQ(1, block.finished);
  EXPECT_EQ(0, block.isNew);
  // Both visible, available daily tasks are done today.
  EXPECT_EQ(2 * 65536 + 2, Int(u"task_finished_and_all_count"));
}

TEST_F(StoreLogicTest, Task1009IsFinishedOnlyWhenDoneExactlyTwice) {
  CTodayTaskStatusImpl* tasks = CTodayTaskStatusMgr::GetInstance().GetData(u"tolv");
  for (int32_t times : {1, 2, 3}) {
    TaskStatus s;
    s.todaytimes = times;
    s.todayexp = 10;
    tasks->SetTaskStatus(1009, s);
    EXPECT_EQ(times == 2 ? 1 : 0, tasks->ComputeFinished(1009)) << times;
    // Task 1010 gets the same record as a control: it is finished for all three counts, so the
    // exact match on two belongs to id 1009.
    tasks->SetTaskStatus(1010, s);
    EXPECT_EQ(1, tasks->ComputeFinished(1010)) << times;
  }
}

TEST_F(StoreLogicTest, HostSwitchFiveMakesATaskUnavailable) {
  CTodayTaskStatusImpl* tasks = CTodayTaskStatusMgr::GetInstance().GetData(u"tolv");
  tasks->AddTaskStatus(1005, TaskStatus{});
  struct Case {
    const char16_t* host_switch;
    int32_t value;
    int32_t available;
  };
  // Only the text "5" overrides the requested value, turning 1 into 0. With "6" or "2" the value
  // passed to SetAvailable stands, and "6" with 0 shows that other texts do not force a task on.
  const Case cases[] = {{u"5", 1, 0}, {u"6", 1, 1}, {u"6", 0, 0}, {u"2", 1, 1}};
  for (const Case& c : cases) {
    // The key ends in the task id, and the text must be in place before SetAvailable, which takes
    // it into account when it stores and publishes the flag.
    CGlobalPropertyCache::GetInstance().SetTextValue(u"tolv.500001.1005", c.host_switch);
    tasks->SetAvailable(1005, c.value);
    EXPECT_EQ(c.available, tasks->GetAvailable(1005));
    EXPECT_EQ(c.available, ReadTaskBlock(1005).available);
  }
}

TEST_F(StoreLogicTest, ResetDayKeepsTasksWithALimit) {
  CTodayTaskStatusImpl* tasks = CTodayTaskStatusMgr::GetInstance().GetData(u"tolv");
  TaskStatus daily;
  daily.todaytimes = 2;
  daily.todayexp = 4;
  daily.finished = 1;
  daily.rank = u"x";
  // A copy, so the two tasks differ in nothing but `limit` and any difference after the reset
  // comes from it.
  TaskStatus limited = daily;
  limited.limit = 1;
  tasks->AddTaskStatus(1001, daily);
  tasks->AddTaskStatus(1002, limited);
  tasks->ResetDay();
  TaskStatus out;
  tasks->GetTaskStatus(1001, &out);
  EXPECT_EQ(0, out.todaytimes);
  EXPECT_EQ(0, out.finished);
  EXPECT_EQ(u"", out.rank);
  tasks->GetTaskStatus(1002, &out);
  EXPECT_EQ(2, out.todaytimes);
  EXPECT_EQ(1, out.finished);
  EXPECT_EQ(4, Int(u"today_exp"));  // only the limited task still counts today
}

TEST_F(StoreLogicTest, PrivilegeBlocksCarryExpiryAndSpecialIds) {
  CTodayPrivStatusImpl* privileges = CTodayPrivStatusMgr::GetInstance().GetData(u"tolv");
  PrivStatus expired_by_status;  // status 0
  expired_by_status.condOk = 1;
  PrivStatus past;
  past.status = 1;
  past.endtime = 999;  // before the service time 1000
  PrivStatus current;
  current.status = 1;
  current.endtime = 5000;
  current.getstate = 1;
  privileges->AddPrivStatus(1007, expired_by_status);
  privileges->AddPrivStatus(1008, past);
  privileges->AddPrivStatus(5001, current);
  // -1 publishes all the privileges added above; a single id, as in the next test, publishes that
  // one.
  privileges->Publish(-1);

  const PrivStatusBlock zero_status = ReadPrivBlock(1007);
  EXPECT_EQ(56, zero_status.size);
  EXPECT_EQ(1, zero_status.expired);
  // The record was added with condOk 1, so the 0 shows that status 0 clears the condition in the
  // published block.
  EXPECT_EQ(0, zero_status.condOk);
  EXPECT_EQ(0, zero_status.switchOn);
  EXPECT_EQ(1, zero_status.notGot);
  EXPECT_EQ(0, zero_status.special);
  const PrivStatusBlock past_block = ReadPrivBlock(1008);
  EXPECT_EQ(1, past_block.expired);
  // Expiry by time, 999 against 1000, sets `expired` but leaves the condition met, unlike status
  // 0.
  EXPECT_EQ(1, past_block.condOk);
  EXPECT_EQ(1, past_block.special);
  const PrivStatusBlock current_block = ReadPrivBlock(5001);
  EXPECT_EQ(0, current_block.expired);
  EXPECT_EQ(0, current_block.notGot);
  EXPECT_EQ(1, current_block.special);
}

TEST_F(StoreLogicTest, NotInstalledFollowsTheRegistryHive) {
  CTodayPrivStatusImpl* privileges = CTodayPrivStatusMgr::GetInstance().GetData(u"tolv");
  privileges->AddPrivStatus(1020, PrivStatus{});
  const std::u16string program = platform::PathAppend(platform::RoamingAppDataFolder(), u"app.bin");
  // The file must exist before the cases run, as "existing file" expects its path to be found.
  // SetUp has already created the folder it goes into.
  storestest::WriteBytes(program, "x");
  const std::u16string key = u"SOFTWARE\\Vek\\App";
  struct Case {
    const char* name;
    std::u16string url;
    const char16_t* value;  // null: no key written
    int32_t result;
  };
  // The registry key is the text after "reginstall|", wherever that marker stands in the url;
  // without it the answer is 0. The last three cases share one key, each overwriting its value
  // before the check, while "Missing" is never written.
  const Case cases[] = {
      {"no marker", u"https://127.0.0.1/x", nullptr, 0},
      {"missing key", u"run|reginstall|SOFTWARE\\Vek\\Missing", nullptr, 1},
      {"existing file", u"reginstall|" + key, program.c_str(), 0},
      {"missing file", u"reginstall|" + key, u"/nonexistent/app.bin", 1},
      {"empty value", u"reginstall|" + key, u"", 1},
  };
  for (const Case& c : cases) {
    if (c.value != nullptr) {
      ASSERT_TRUE(platform::RegWriteString(platform::Hive::kLocalMachine, key, u"", c.value));
    }
    privileges->SetInstallTexts(1020, u"instsoft", c.url);
    EXPECT_EQ(c.result, privileges->IsNotInstalled(1020)) << c.name;
    privileges->Publish(1020);
    EXPECT_EQ(c.result, ReadPrivBlock(1020).notInstalled) << c.name;
  }
  // An id that this test never added gives 0, not "not installed".
  EXPECT_EQ(0, privileges->IsNotInstalled(4242));
}

}  // namespace
