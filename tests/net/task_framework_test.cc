// The task manager, the factory's type table and the task context.
#include <gtest/gtest.h>

#include <set>

#include "flows/member_task_factory.h"
#include "net/jx_task_base_impl.h"
#include "net/jx_task_context.h"
#include "net/jx_task_mgr.h"
#include "net/task_factory.h"

namespace tolvid {
namespace {

// The service calls, and every type with a class once the member tasks are
// installed (catalogue fetches 10 to 15, 607 and 609, flows 600 to 613).
const std::set<int32_t> kServiceCalls = {1, 3, 4, 5, 6, 7, 8, 9, 17, 18, 19, 20, 21, 22, 614, 615};
// Adds to the service calls the types 10 to 15, 600 to 604 and 607 to 613. Types 2, 16, 605 and
// 606 are in neither set, so CreateTask must return null for them.
const std::set<int32_t> kMemberTasks = {1,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,
                                        14,  15,  17,  18,  19,  20,  21,  22,  600, 601, 602, 603,
                                        604, 607, 608, 609, 610, 611, 612, 613, 614, 615};

// Sweeps a range wider than the table, so a type built by mistake is caught as well as a missing
// one. CreateTask hands ownership to the caller, hence the delete.
void ExpectBuiltTypes(const std::set<int32_t>& built) {
  for (int32_t type = -1; type <= 700; ++type) {
    IJXTask* task = CreateTask(type);
    if (built.count(type) != 0) {
      ASSERT_NE(task, nullptr) << type;
      EXPECT_EQ(task->GetType(), type);
      EXPECT_FALSE(task->IsRunning());
      delete task;
    } else {
      EXPECT_EQ(task, nullptr) << type;
    }
  }
}

TEST(CreateTask, BuildsExactlyTheTypesOfTheTable) {
  ExpectBuiltTypes(kServiceCalls);
  InstallMemberTasks();
  ExpectBuiltTypes(kMemberTasks);
  // Installing null takes the member tasks out again. It also leaves the process-wide factory as
  // this test found it, for the tests that follow.
  InstallTaskFactory(nullptr);
  ExpectBuiltTypes(kServiceCalls);
}

TEST(CJXTaskMgr, OneObjectPerKeyAndTypeWithCaseSensitiveKeys) {
  CJXTaskMgr manager;
  IJXTask* a = manager.GetTask(u"tolv", kTaskGetUserExp);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(manager.GetTask(u"tolv", kTaskGetUserExp), a);
  EXPECT_NE(manager.GetTask(u"pel", kTaskGetUserExp), a);
  EXPECT_NE(manager.GetTask(u"Tolv", kTaskGetUserExp), a);
  // A type without a class gives null and not a placeholder object, so callers have to check the
  // result.
  EXPECT_EQ(manager.GetTask(u"tolv", 16), nullptr);
  EXPECT_EQ(manager.GetTask(u"tolv", 2), nullptr);
}

TEST(CJXTaskMgr, RunningServiceCallIsNotHandedOut) {
  CJXTaskMgr manager;
  // The cast reaches SetState, which lets the test put the task into the running state without
  // sending anything.
  auto* task = static_cast<CJXTaskBaseImpl*>(manager.GetTask(u"tolv", kTaskGetPrivStatus));
  ASSERT_NE(task, nullptr);
  task->SetState(kTaskRunning);
  EXPECT_TRUE(task->IsRunning());
  EXPECT_EQ(manager.GetTask(u"tolv", kTaskGetPrivStatus), nullptr);
  task->SetState(kTaskDone);
  // Once done, the same object is handed out again; nothing is rebuilt.
  EXPECT_EQ(manager.GetTask(u"tolv", kTaskGetPrivStatus), task);
}

TEST(CJXTaskMgr, ReleaseAllBuildsFreshTasks) {
  CJXTaskMgr manager;
  auto* task = static_cast<CJXTaskBaseImpl*>(manager.GetTask(u"tolv", kTaskGetUserExp));
  ASSERT_NE(task, nullptr);
  task->SetState(kTaskRunning);
  EXPECT_EQ(manager.ReleaseAll(), 1);
  // A fresh task, not the running one (which would be refused as busy).
  auto* fresh = static_cast<CJXTaskBaseImpl*>(manager.GetTask(u"tolv", kTaskGetUserExp));
  ASSERT_NE(fresh, nullptr);
  // The state is compared and not the address, because a new object may be placed where a released
  // one was.
  EXPECT_EQ(fresh->State(), kTaskIdle);
}

TEST(GetTaskMgr, ProcessWideUntilDestroyed) {
  // FindTaskMgr only looks, while GetTaskMgr creates the manager on first use. This check needs a
  // process without a manager, so a test that creates one has to destroy it, as the last line here
  // does.
  EXPECT_EQ(FindTaskMgr(), nullptr);
  CJXTaskMgr* manager = GetTaskMgr();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(GetTaskMgr(), manager);
  EXPECT_NE(manager->GetTask(u"tolv", kTaskGetUserExp), nullptr);
  DestroyTaskMgr();
  EXPECT_EQ(FindTaskMgr(), nullptr);
  DestroyTaskMgr();  // no effect without a manager
  EXPECT_NE(GetTaskMgr(), nullptr);
  DestroyTaskMgr();
}

TEST(CJXTaskContext, FirstValueOfAKeyIsKeptUntilCleared) {
  CJXTaskContext context;
  context.SetText(kCtxPid, u"7");
  // The second value for a key is dropped without an error: "7" stays and "9" is lost.
  context.SetText(kCtxPid, u"9");
  std::u16string value;
  ASSERT_TRUE(context.GetText(kCtxPid, &value));
  EXPECT_EQ(value, u"7");

  // A variant without a string stores nothing; an empty string is a value.
  platform::Variant none;
  // Since the first value of a key wins, the empty string stored next can be read back only if
  // this call left the key free.
  context.SetParam(kCtxState, &none);
  EXPECT_FALSE(context.GetText(kCtxState, &value));
  context.SetText(kCtxState, u"");
  EXPECT_TRUE(context.GetText(kCtxState, &value));
  EXPECT_EQ(value, u"");

  context.ClearParams();
  context.SetText(kCtxPid, u"9");
  ASSERT_TRUE(context.GetText(kCtxPid, &value));
  EXPECT_EQ(value, u"9");
}

TEST(CJXTaskContext, MissingKeyLeavesTheOutputUntouched) {
  CJXTaskContext context;
  platform::Variant out;
  // A lookup that finds nothing returns 0 and writes nothing, shown once with an empty variant and
  // once with one that already holds text.
  EXPECT_EQ(context.GetParam(kCtxTaskIds, &out), 0);
  EXPECT_EQ(out.kind, platform::Variant::Kind::kEmpty);
  out = platform::Variant::FromText(u"keep");
  context.GetParam(kCtxTaskIds, &out);
  EXPECT_EQ(out.text, u"keep");
}

}  // namespace
}  // namespace tolvid
