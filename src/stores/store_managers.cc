/*
 * Joins the store lookups to the managers that own the stores. InstallStoreManagers runs Connect
 * once for each store kind; from then on a request on such a lookup calls that manager's GetData
 * with the product key. A lookup asked before it is installed gives null.
 */
#include "stores/store_managers.h"

#include "stores/cdn_level_data_impl.h"
#include "stores/cdn_msg_data_impl.h"
#include "stores/cdn_priv_data_impl.h"
#include "stores/cdn_section_data_impl.h"
#include "stores/cdn_task_data_impl.h"
#include "stores/cdn_ver_data_impl.h"
#include "stores/profile_list_impl.h"
#include "stores/today_priv_status_impl.h"
#include "stores/today_task_status_impl.h"

namespace tolvid {
namespace {

template <class Interface, class Manager>
void Connect(CStoreLookup<Interface>& lookup) {
  // Without captures the lambda converts to the plain function pointer the lookup keeps. The
  // explicit return type turns the manager's concrete store pointer into the Interface pointer
  // which that function type requires.
  lookup.Install(
      [](std::u16string_view key) -> Interface* { return Manager::GetInstance().GetData(key); });
}

}  // namespace

void InstallStoreManagers() {
  Connect<CCDNTaskData, CCDNTaskDataMgr>(CDNTaskDataStores());
  Connect<CCDNPrivData, CCDNPrivDataMgr>(CDNPrivDataStores());
  Connect<CCDNMsgData, CCDNMsgDataMgr>(CDNMsgDataStores());
  Connect<CCDNLevelData, CCDNLevelDataMgr>(CDNLevelDataStores());
  Connect<CCDNSectionData, CSectionDataMgr>(CDNSectionDataStores());
  Connect<CCDNVerData, CCDNVerDataMgr>(CDNVerDataStores());
  Connect<CProfileList, CProfileListMgr>(ProfileListStores());
  Connect<CTodayTaskStatus, CTodayTaskStatusMgr>(TodayTaskStatusStores());
  Connect<CTodayPrivStatus, CTodayPrivStatusMgr>(TodayPrivStatusStores());
}

}  // namespace tolvid
