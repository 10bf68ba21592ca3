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
#include "flows/login_exp_task.h"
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

// The composite flows are built by their own subsystem; a flow type without
// a class gives no task, as every unknown type does.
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
    default:
      return nullptr;
  }
}

}  // namespace tolvid
