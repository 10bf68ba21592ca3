/*
 * Maps a task type to a newly allocated object of the class that implements it, with one case for
 * each catalogue fetch and composite flow, and leaves other types to CreateServiceCall.
 * InstallMemberTasks hands this mapping over as a function pointer, so tasks can be created by
 * number without including the flow headers. The flows rely on the fallback themselves:
 * kTaskSetProfileData and kTaskSetUserScore, which they start as calls, have no case here.
 */
#include "flows/member_task_factory.h"

#include <new>

#include "catalogue/get_cdn_level_list.h"
#include "catalogue/get_cdn_msg_list.h"
#include "catalogue/get_cdn_percent_data.h"
#include "catalogue/get_cdn_priv_list.h"
#include "catalogue/get_cdn_task_list.h"
#include "catalogue/get_cdn_ver.h"
#include "catalogue/get_one_cdn_priv.h"
#include "catalogue/get_one_cdn_task.h"
#include "flows/add_exp_task.h"
#include "flows/add_track_task.h"
#include "flows/get_one_priv.h"
#include "flows/get_one_task.h"
#include "flows/get_priv_task.h"
#include "flows/get_profile.h"
#include "flows/login_exp_task.h"
#include "flows/set_profile.h"
#include "flows/upgrade_score.h"
#include "flows/use_priv_task.h"
#include "net/task_factory.h"

namespace tolvid {

// The non-throwing new turns an allocation failure into null, the same answer as for a type
// without a class, so the result must be tested before use.
IJXTask* CreateMemberTask(int32_t type) {
  switch (type) {
    case kTaskGetCDNVer:
      return new (std::nothrow) CGetCDNVer();
    case kTaskGetCDNTaskList:
      return new (std::nothrow) CGetCDNTaskList();
    case kTaskGetCDNPrivList:
      return new (std::nothrow) CGetCDNPrivList();
    case kTaskGetCDNLevelList:
      return new (std::nothrow) CGetCDNLevelList();
    case kTaskGetCDNPercentData:
      return new (std::nothrow) CGetCDNPercentData();
    case kTaskGetCDNMsgList:
      return new (std::nothrow) CGetCDNMsgList();
    case kTaskGetOneCDNPriv:
      return new (std::nothrow) CGetOneCDNPriv();
    case kTaskGetOneCDNTask:
      return new (std::nothrow) CGetOneCDNTask();
    case kTaskLoginExp:
      return new (std::nothrow) CLoginExpTask();
    case kTaskAddExp:
      return new (std::nothrow) CAddExpTask();
    case kTaskAddTrack:
      return new (std::nothrow) CAddTrackTask();
    case kTaskGetPriv:
      return new (std::nothrow) CGetPrivTask();
    case kTaskUsePriv:
      return new (std::nothrow) CUsePrivTask();
    case kTaskGetOnePriv:
      return new (std::nothrow) CGetOnePriv();
    case kTaskGetOneTask:
      return new (std::nothrow) CGetOneTask();
    case kTaskSetProfile:
      return new (std::nothrow) CSetProfile();
    case kTaskGetProfile:
      return new (std::nothrow) CGetProfile();
    case kTaskUpgradeScore:
      return new (std::nothrow) CUpgradeScore();
    // A new flow class needs its own case above; without one its type lands here and is looked up
    // among the service calls.
    default:
      return CreateServiceCall(type);
  }
}

void InstallMemberTasks() { InstallTaskFactory(&CreateMemberTask); }

}  // namespace tolvid
