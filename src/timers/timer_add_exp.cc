#include "timers/timer_add_exp.h"

#include <cstring>
#include <optional>
#include <utility>

#include "catalogue/task_definition.h"
#include "core/notify.h"
#include "core/user_info_data.h"
#include "platform/text.h"
#include "stores/cdn_task_data.h"
#include "stores/profile_list_impl.h"
#include "stores/today_task_status_impl.h"
#include "support/share_data.h"
#include "timers/timer_work.h"
#include "tolvid/records.h"

namespace tolvid {

namespace {

// The integer value of a profile item's text; empty when absent or not a
// number.
std::optional<int32_t> ProfileInt(const std::u16string& key, const std::u16string& name) {
  CProfileListImpl* profile = CProfileListMgr::GetInstance().Find(key);
  std::pair<std::u16string, std::u16string> item;
  if (profile == nullptr || profile->GetProfileItem(name, &item) == 0) return std::nullopt;
  return TimerIntValue(item.first);
}

}  // namespace

CTimerAddExp::CTimerAddExp(int32_t task_id, int32_t amount, int32_t kind, bool tip,
                           std::u16string tip_text)
    : task_id_(task_id),
      amount_(amount),
      kind_(kind),
      tip_(tip ? 1 : 0),
      tip_text_(std::move(tip_text)) {}

// The text carries the kind and the amount of a direct award: a text whose
// numbers were read and then dropped would be accepted and award nothing, so
// both are kept, and a text whose amount is missing or not positive is
// refused rather than accepted to no effect.
std::unique_ptr<CTimerAddExp> CTimerAddExp::FromText(std::u16string_view text) {
  size_t pos = 0;
  const std::optional<int32_t> kind = ReadTimerInt(text, &pos);
  if (!kind || *kind < kMinTextKind || *kind > kMaxTextKind) return nullptr;
  const size_t first_bar = text.find(u'|', pos);
  if (first_bar == std::u16string_view::npos) return nullptr;
  pos = first_bar + 1;
  const std::optional<int32_t> amount = ReadTimerInt(text, &pos);
  if (!amount || *amount <= 0) return nullptr;
  std::u16string tip;
  const size_t second_bar = text.find(u'|', pos);
  if (second_bar != std::u16string_view::npos) {
    tip = std::u16string(text.substr(second_bar + 1, kMaxTipUnits));
    // Up to the first NUL, as the text travels in a fixed array.
    tip.resize(platform::BoundedLength(tip.c_str(), tip.size()));
  }
  return std::make_unique<CTimerAddExp>(0, *amount, *kind, true, std::move(tip));
}

int32_t CTimerAddExp::OnTimer() {
  const std::u16string key = product_key();
  if (key.empty()) return 1;
  if (task_id_ == 0) {
    DirectAward(key);
  } else if (task_id_ > 1000) {
    TaskAward(key);
  }
  return 1;
}

// Any client window may ask for a direct award: one that would take
// experience away (a negative amount) is treated as none.
void CTimerAddExp::DirectAward(const std::u16string& key) {
  if (amount_ <= 0) return;
  CTodayTaskStatusImpl* store = CTodayTaskStatusMgr::GetInstance().GetData(key);
  if (store == nullptr) return;
  TaskStatus day;
  if (store->GetTaskStatus(kDirectAwardRecord, &day) == 0) day.hidden = 1;
  day.todaytimes = day.todaytimes > 0 ? day.todaytimes : 1;
  day.todayexp =
      static_cast<int32_t>(static_cast<uint32_t>(day.todayexp) + static_cast<uint32_t>(amount_));
  store->SetTaskStatus(kDirectAwardRecord, day);
  CUserInfoData::AddIncrExp(key.c_str(), amount_);
  store->RecountExp();

  MemberChangeRecord change{};
  change.size = sizeof(change);
  change.kind = kind_;
  platform::CopyToArray(key, change.product_key, std::size(change.product_key));
  Notify(key, kNotifyMemberChange, &change, sizeof(change));
  if (!tip_text_.empty()) {
    AwardTipRecord tip{};
    tip.size = sizeof(tip);
    tip.task_id = 0;
    tip.amount = amount_;
    platform::CopyToArray(tip_text_, tip.text, std::size(tip.text));
    platform::CopyToArray(key, tip.product_key, std::size(tip.product_key));
    Notify(key, kNotifyAwardTip, &tip, sizeof(tip));
  }
}

void CTimerAddExp::TaskAward(const std::u16string& key) {
  CTodayTaskStatusImpl* store = CTodayTaskStatusMgr::GetInstance().GetData(key);
  CCDNTaskData* catalogue = CDNTaskDataStores().GetOrCreate(key);
  if (store == nullptr || catalogue == nullptr) return;
  TaskDefinition definition;
  if (catalogue->GetTask(task_id_, &definition) == 0) return;
  const int32_t amount = amount_ != 0 ? amount_ : definition.exp;
  const bool done_before = store->IsFinished(task_id_) != 0;
  const int32_t service_time = GetIntPropertyOr0(key, u"srv_time");
  CUserInfoData::AddIncrExp(key.c_str(), amount);
  store->OnTaskDone(task_id_, amount, service_time, std::u16string());

  if (tip_ != 0) {
    int32_t tip_state = 2;
    if (!definition.tip.empty()) {
      if (const std::optional<int32_t> item =
              ProfileInt(key, platform::FormatW(u"tip_%d", static_cast<int>(task_id_)))) {
        tip_state = *item;
      }
    }
    if (done_before && tip_state == 2) {
      MemberChangeRecord change{};
      change.size = sizeof(change);
      change.kind = kChangeAwardWithoutTip;
      platform::CopyToArray(key, change.product_key, std::size(change.product_key));
      Notify(key, kNotifyMemberChange, &change, sizeof(change));
      return;
    }
  }
  AwardResultRecord award{};
  award.size = sizeof(award);
  award.task_id = task_id_;
  award.result = 1;
  award.amount = amount;
  platform::CopyToArray(definition.cnname, award.text, std::size(award.text));
  Notify(key, kNotifyAwardResult, &award, sizeof(award));
}

}  // namespace tolvid
