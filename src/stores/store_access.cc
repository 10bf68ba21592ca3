// Stores are created on demand by their managers, which come with the store
// subsystem; until then no store can be obtained and every caller takes its
// no-store path.
#include "stores/cdn_task_data.h"
#include "stores/profile_list.h"
#include "stores/today_priv_status.h"
#include "stores/today_task_status.h"

namespace tolvid {

CTodayTaskStatus* GetTodayTaskStatus(const std::u16string&) { return nullptr; }
CTodayPrivStatus* GetTodayPrivStatus(const std::u16string&) { return nullptr; }
CCDNTaskData* GetCDNTaskData(const std::u16string&) { return nullptr; }
CProfileList* FindProfileList(const std::u16string&) { return nullptr; }

}  // namespace tolvid
