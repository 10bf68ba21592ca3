/*
 * Walks the day's task records, broadcasts a tip for each finished task that still awaits one, and
 * then starts a profile write that marks it as shown. The status store says which tasks qualify,
 * the profile says which tips were already shown, and the catalogue supplies the text and amount.
 */
#include "timers/timer_profile_tip.h"

#include <utility>
#include <vector>

#include "catalogue/task_definition.h"
#include "core/notify.h"
#include "flows/flow_requests.h"
#include "net/jx_task.h"
#include "platform/text.h"
#include "stores/cdn_task_data.h"
#include "stores/profile_list_impl.h"
#include "stores/today_task_status_impl.h"
#include "timers/timer_work.h"
#include "tolvid/records.h"

namespace tolvid {

int32_t CTimerProfileTip::OnTimer() {
  const std::u16string key = product_key();
  if (key.empty()) return 1;
  CProfileListImpl* profile = CProfileListMgr::GetInstance().GetData(key);
  CTodayTaskStatusImpl* store = CTodayTaskStatusMgr::GetInstance().GetData(key);
  if (profile == nullptr || store == nullptr) return 1;
  CCDNTaskData* catalogue = CDNTaskDataStores().GetOrCreate(key);

  std::vector<int32_t> ids;
  store->GetTaskStatusIds(&ids);
  for (int32_t id : ids) {
    TaskStatus status;
    // The ids were copied out beforehand, so a record may be gone by now; it is skipped like an
    // unfinished one.
    if (store->GetTaskStatus(id, &status) == 0 || status.finished == 0 ||
        status.profilePending == 0) {
      continue;
    }
    const std::u16string item = platform::FormatW(u"task_%d_tip", static_cast<int>(id));
    std::pair<std::u16string, std::u16string> shown;
    // For id 1203 the item is "task_1203_tip". Only the value 2 suppresses the tip; an absent item
    // or a text that is no number lets it through.
    if (profile->GetProfileItem(item, &shown) != 0 && TimerIntValue(shown.first) == kTipShown) {
      continue;
    }
    TaskDefinition definition;
    // Without a definition there is no tip to show, so the item is left unmarked too.
    if (catalogue == nullptr || catalogue->GetTask(id, &definition) == 0) continue;

    AwardTipRecord tip{};
    tip.size = sizeof(tip);
    tip.task_id = id;
    tip.amount = definition.exp;
    platform::CopyToArray(definition.tip, tip.text, std::size(tip.text));
    platform::CopyToArray(key, tip.product_key, std::size(tip.product_key));
    Notify(key, kNotifyAwardTip, &tip, sizeof(tip));

    ProfileItem write;
    write.name = item;
    write.value = platform::ToWide(kTipShown);
    StartTimerFlow(key, kTaskSetProfile, reinterpret_cast<intptr_t>(&write), FlowStart::kDirect);
  }
  return 1;
}

}  // namespace tolvid
