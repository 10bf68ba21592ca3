/*
 * Turns a task type into a new task object. CreateTask asks the installed factory, or
 * CreateServiceCall when there is none. The two are not combined: a null from the installed
 * factory is final, so that factory must itself call CreateServiceCall for service types it wants
 * made here.
 */
#include "net/task_factory.h"

#include <atomic>
#include <new>

#include "net/add_profile_data.h"
#include "net/add_user_privilege.h"
#include "net/add_user_track.h"
#include "net/get_one_track_status.h"
#include "net/get_priv_status.h"
#include "net/get_profile_data.h"
#include "net/get_task_status.h"
#include "net/get_user_exp.h"
#include "net/get_user_score.h"
#include "net/get_user_track.h"
#include "net/get_vip_zuan.h"
#include "net/http_get_ver.h"
#include "net/set_priv_switch_status.h"
#include "net/set_profile_data.h"
#include "net/set_user_score.h"
#include "net/set_user_task_done.h"

namespace tolvid {
namespace {

// Null means that no factory is installed. It is atomic because one thread may install a factory
// while others create tasks.
std::atomic<TaskFactoryFn> g_factory{nullptr};

}  // namespace

IJXTask* CreateTask(int32_t type) {
  // Loaded once, so the null test and the call use the same pointer even if InstallTaskFactory
  // runs in between. A call begun before a removal can therefore still enter the old factory
  // afterwards.
  const TaskFactoryFn factory = g_factory.load();
  return factory != nullptr ? factory(type) : CreateServiceCall(type);
}

void InstallTaskFactory(TaskFactoryFn factory) { g_factory.store(factory); }

IJXTask* CreateServiceCall(int32_t type) {
  switch (type) {
    case kTaskGetUserExp:
      return new (std::nothrow) CGetUserExp();
    case kTaskAddUserPrivilege:
      return new (std::nothrow) CAddUserPrivilege();
    case kTaskSetPrivSwitchStatus:
      return new (std::nothrow) CSetPrivSwitchStatus();
    case kTaskGetPrivStatus:
      return new (std::nothrow) CGetPrivStatus();
    case kTaskSetUserTaskDone:
      return new (std::nothrow) CSetUserTaskDone();
    case kTaskGetTaskStatus:
      return new (std::nothrow) CGetTaskStatus();
    case kTaskAddUserTrack:
      return new (std::nothrow) CAddUserTrack();
    case kTaskGetUserTrack:
      return new (std::nothrow) CGetUserTrack();
    case kTaskGetOneTrackStatus:
      return new (std::nothrow) CGetOneTrackStatus();
    case kTaskGetProfileData:
      return new (std::nothrow) CGetProfileData();
    case kTaskSetProfileData:
      return new (std::nothrow) CSetProfileData();
    case kTaskAddProfileData:
      return new (std::nothrow) CAddProfileData();
    case kTaskGetUserScore:
      return new (std::nothrow) CGetUserScore();
    case kTaskSetUserScore:
      return new (std::nothrow) CSetUserScore();
    case kTaskGetVipZuan:
      return new (std::nothrow) CGetVipZuan();
    case kTaskHttpGetVer:
      return new (std::nothrow) CHttpGetVer();
    // An unknown type gives the same null as a failed allocation, so callers cannot tell the two
    // apart.
    default:
      return nullptr;
  }
}

}  // namespace tolvid
