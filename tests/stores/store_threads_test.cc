// Stores used from several threads at once, as network callbacks, timer
// handlers and host calls use them: readers see whole records, publishes
// and saves interleave with changes, and the privilege-then-task lock order
// holds while conditions look at the task store. Meant for the tsan preset
// as much as for the default one.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "stores/cdn_msg_data_impl.h"
#include "stores/cdn_priv_data_impl.h"
#include "stores/cdn_task_data_impl.h"
#include "stores/today_priv_status_impl.h"
#include "stores/today_task_status_impl.h"
#include "stores_fixture.h"
#include "tolvid/segment_reader.h"

namespace {

using namespace tolvid;

class StoreThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { storestest::PrepareProcess(); }
};

TEST_F(StoreThreadsTest, CatalogueChangesPublishesAndSavesInterleave) {
  CCDNTaskDataImpl* store = CCDNTaskDataMgr::GetInstance().GetData(u"tolv");
  constexpr int kRounds = 40;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int r = 0; r < kRounds; ++r) {
      store->Clear();
      for (int i = 0; i < 20; ++i) store->AddTask(1000 + i, storestest::SampleTask(i));
    }
  });
  threads.emplace_back([&] {
    for (int r = 0; r < kRounds; ++r) store->OpenShareMem();
  });
  threads.emplace_back([&] {
    for (int r = 0; r < kRounds; ++r) {
      CCDNTaskDataMgr::GetInstance().Save(u"tolv");
      CCDNTaskDataMgr::GetInstance().Load(u"tolv");
    }
  });
  std::atomic<int> torn{0};
  threads.emplace_back([&] {
    for (int r = 0; r < kRounds * 20; ++r) {
      TaskDefinition t;
      if (store->GetTask(1005, &t) != 0 && t.intro != storestest::SampleTask(5).intro) ++torn;
    }
  });
  threads.emplace_back([&] {
    // Another process's view: every segment read decodes whole.
    for (int r = 0; r < kRounds; ++r) {
      std::string data;
      int32_t count = 0;
      std::vector<segment::SegmentTask> tasks;
      if (segment::ReadSegment(segment::MappingName(segment::Catalogue::kTask, u"tolv"),
                               segment::MutexName(segment::Catalogue::kTask, u"tolv"), -1,
                               &data) == segment::ReadStatus::kOk &&
          !segment::DecodeTasks(data, &count, &tasks))
        ++torn;
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, torn.load());
  EXPECT_EQ(0, storestest::CountLog("serialize error"));
}

TEST_F(StoreThreadsTest, DailyStoresUnderConditionsAndPublishes) {
  CTodayTaskStatusImpl* tasks = CTodayTaskStatusMgr::GetInstance().GetData(u"tolv");
  CTodayPrivStatusImpl* privileges = CTodayPrivStatusMgr::GetInstance().GetData(u"tolv");
  // A privilege whose condition is the daily status of task 1001, which
  // takes the task store's lock under the privilege store's.
  ConditionRecord status;
  status.cid = 1;
  status.type = 10;
  status.filename = u"1001";
  status.op = u"=";
  status.value = u"0";
  PrivStatus priv;
  priv.status = 1;
  priv.conditionList = {status};
  privileges->AddPrivStatus(2001, priv);
  TaskStatus task;
  task.limitday = 1000;
  task.conditionList = {status};
  tasks->AddTaskStatus(1001, task);
  tasks->AddTaskStatus(1002, task);

  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < 100; ++i) tasks->OnTaskDone(1001, 1, i + 1, u"");
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 100; ++i) privileges->Evaluate(-1);
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 100; ++i) tasks->SetAvailable(1002, tasks->IsTaskAvailable(1002));
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 50; ++i) {
      privileges->Publish(-1);
      CCDNMsgDataMgr::GetInstance().GetData(u"tolv")->OpenShareMem();
    }
  });
  for (std::thread& t : threads) t.join();
  TaskStatus out;
  ASSERT_EQ(1, tasks->GetTaskStatus(1001, &out));
  EXPECT_EQ(100, out.todaytimes);
  EXPECT_EQ(100, out.todayexp);
  EXPECT_EQ(1, privileges->Evaluate(2001));  // task 1001 is done: status 0 holds
}

}  // namespace
