/*
 * Does the delayed work that follows a level change. ScheduleLevelChange puts a CTimerLevelChange
 * on the key's login instance; when it fires, OnTimer goes through the privilege store, the
 * message store and the task manager in turn, and one that is missing does not stop the next.
 */
#include "stores/timer_level_change.h"

#include <memory>
#include <string>

#include "core/exp_login_instance.h"
#include "net/jx_task.h"
#include "net/jx_task_mgr.h"
#include "stores/cdn_level_data_impl.h"
#include "stores/cdn_msg_data_impl.h"
#include "stores/today_priv_status_impl.h"

namespace tolvid {

int32_t CTimerLevelChange::OnTimer() {
  const std::u16string key = product_key();
  if (key.empty()) return 1;
  if (CTodayPrivStatusImpl* privileges = CTodayPrivStatusMgr::GetInstance().GetData(key))
    privileges->Evaluate(-1);
  if (CCDNMsgDataImpl* messages = CCDNMsgDataMgr::GetInstance().GetData(key))
    messages->OpenShareMem();
  if (CJXTaskMgr* tasks = GetTaskMgr()) {
    if (IJXTask* task = tasks->GetTask(key.c_str(), kTaskUpgradeScore)) {
      // Cleared before Start, so this run carries no callback or context that was set on the task
      // earlier.
      task->SetCallback(nullptr);
      task->SetContext(nullptr);
      task->Start(key.c_str(), 0);
    }
  }
  return 1;
}

void ScheduleLevelChange(std::u16string_view product_key) {
  const std::u16string key(product_key);
  // The shared_ptr keeps the instance alive until the handler has been handed over.
  const std::shared_ptr<IExpLoginInstance> instance = ExpLoginInstances().Find(key);
  if (instance == nullptr || instance->HasLevelChange() != 0) return;
  // The handler is owned: a registration that is refused destroys it.
  instance->AddTimerHandler(CCDNLevelDataImpl::kLevelChangeTimerId,
                            CCDNLevelDataImpl::kLevelChangeInterval, new CTimerLevelChange);
}

}  // namespace tolvid
