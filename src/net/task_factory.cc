#include "net/task_factory.h"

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

// The composite flows come from their own subsystem (flows/); a type without
// a class gives no task.
IJXTask* CreateTask(int32_t type) {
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
    default:
      return nullptr;
  }
}

}  // namespace tolvid
