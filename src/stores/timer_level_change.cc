#include "stores/timer_level_change.h"

#include <string>

#include "core/vek_exp_login_impl.h"
#include "core/vek_exp_login_proxy.h"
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
      task->SetCallback(nullptr);
      task->SetContext(nullptr);
      task->Start(key.c_str(), 0);
    }
  }
  return 1;
}

void ScheduleLevelChange(std::u16string_view product_key) {
  const std::u16string key(product_key);
  CVekExpLoginImpl* instance = FindInstance(key);
  if (instance == nullptr) return;
  CTimerHandlerMgr& timers = instance->timer_manager();
  if (timers.HasLevelChange() != 0) return;
  timers.AddHandler(CCDNLevelDataImpl::kLevelChangeTimerId, CCDNLevelDataImpl::kLevelChangeInterval,
                    new CTimerLevelChange);
}

}  // namespace tolvid
