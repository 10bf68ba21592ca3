/*
 * Runs a pending or failed task award and tells the asking window how it stands. OnTimer either
 * starts the award flow or goes through SendStateReply, which takes its text from StateReplyText
 * and posts it by copy-data. Each path returns 1, so a handler does its work in a single run.
 */
#include "timers/timer_delay_add_exp.h"

#include <cstring>

#include "catalogue/task_definition.h"
#include "core/user_info_data.h"
#include "flows/flow_requests.h"
#include "net/jx_task.h"
#include "platform/text.h"
#include "stores/cdn_task_data.h"
#include "stores/status_blocks.h"
#include "stores/today_task_status.h"
#include "support/share_data.h"
#include "timers/timer_work.h"
#include "tolvid/platform.h"

namespace tolvid {

CTimerDelayAddExp::CTimerDelayAddExp(int32_t task_id, int32_t reply_code, uint32_t reply_window,
                                     int32_t result)
    : task_id_(task_id), result_(result), reply_code_(reply_code), reply_window_(reply_window) {}

int32_t CTimerDelayAddExp::OnTimer() {
  const std::u16string key = product_key();
  if (task_id_ < 1000 || key.empty()) return 1;
  // A failed award needs neither store nor catalogue; a reply code of 0 means that nobody waits
  // for an answer.
  if (result_ != 0) {
    if (reply_code_ != 0) SendStateReply(key);
    return 1;
  }
  CTodayTaskStatus* store = TodayTaskStatusStores().GetOrCreate(key);
  CCDNTaskData* catalogue = CDNTaskDataStores().GetOrCreate(key);
  TaskDefinition definition;
  if (store == nullptr || catalogue == nullptr || catalogue->GetTask(task_id_, &definition) == 0) {
    return 1;
  }
  // Checked before the flow starts, so a task already done today is answered and not awarded a
  // second time.
  if (store->IsFinished(task_id_) != 0) {
    if (reply_code_ != 0) SendStateReply(key);
    return 1;
  }
  AwardRequest request;
  request.taskId = task_id_;
  StartTimerFlow(key, kTaskAddExp, reinterpret_cast<intptr_t>(&request), FlowStart::kDirect);
  return 1;
}

std::u16string CTimerDelayAddExp::StateReplyText(const std::u16string& key) const {
  UserInfo info;
  if (!CUserInfoData::GetInstance().GetUserInfo(key.c_str(), &info)) return {};
  uint32_t time = 0;
  int32_t ret = 0;
  // A failed award keeps the zeros, giving "time:0|ret:0"; a pending one reports the published
  // completion time with "ret:1".
  if (result_ == 0) {
    TaskStatusBlock block{};
    if (!GetBytesItemProperty(key, u"task_status", task_id_, &block, sizeof(block)) ||
        block.finished == 0) {
      return {};
    }
    time = static_cast<uint32_t>(block.mtime);
    ret = 1;
  }
  return platform::FormatW(u"state:1|zid:%s|time:%u|ret:%d|username:%s|nink:%s",
                           info.account_id.c_str(), time, ret, info.user_name.c_str(),
                           info.nickname.c_str());
}

void CTimerDelayAddExp::SendStateReply(const std::u16string& key) const {
  if (reply_window_ == 0) return;
  const std::u16string text = StateReplyText(key);
  if (text.empty()) return;
  // The size is in bytes and counts the terminating NUL: 10 code units give 22 bytes.
  VekSendCopyData(reply_window_, 0, static_cast<uint32_t>(reply_code_), text.c_str(),
                  static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t)), kReplyTimeoutMs,
                  nullptr);
}

}  // namespace tolvid
