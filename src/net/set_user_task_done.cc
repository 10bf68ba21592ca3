#include "net/set_user_task_done.h"

#include "core/user_info_data.h"
#include "net/json_reply.h"
#include "net/reply_effects.h"
#include "net/request_signing.h"
#include "stores/today_task_status.h"

namespace tolvid {
namespace {

// Ids up to this are reported to the service but not kept in the store.
constexpr int32_t kLastUnrecordedTaskId = 1000;

// The rank of an extra text such as {"rank":"7"}: after the first colon that
// is directly followed by a double quote (at position 1 or later), up to the
// next double quote.
std::u16string RankOf(const std::u16string& ext) {
  size_t colon = ext.find(u":\"");
  if (colon == std::u16string::npos || colon < 1) return {};
  size_t start = colon + 2;
  size_t end = ext.find(u'"', start);
  if (end == std::u16string::npos) return {};
  return ext.substr(start, end - start);
}

}  // namespace

int32_t CSetUserTaskDone::GetType() { return kTaskSetUserTaskDone; }

void CSetUserTaskDone::GetMethodParams(std::u16string* out) {
  *out = u"method=Task.setUserTaskDone";
}

int32_t CSetUserTaskDone::AddCallParams(std::u16string* params) {
  std::u16string task_id;
  if (!ContextText(context(), kCtxTaskId, &task_id)) return 0;
  std::u16string ext;
  if (ContextText(context(), kCtxExt, &ext)) AppendParam(params, u"ext", ext);
  AppendParam(params, u"taskid", task_id);
  return 1;
}

void CSetUserTaskDone::OnReply(const Json::Value& root, uint32_t request_id) {
  const Json::Value* data = Member(root, "data");
  CTodayTaskStatus* store = TodayTaskStatusStores().Find(product_key());
  if (data == nullptr || data->isNull() || store == nullptr) {
    CHttpBaseTask::OnReply(root, request_id);
    return;
  }
  int32_t exp = 0;
  if (ReadNumeric(Member(*data, "exp"), &exp)) {
    CUserInfoData::AddIncrExp(product_key().c_str(), exp);
  }
  int32_t t = 0;
  if (ReadNumeric(Member(root, "time"), &t)) ApplyServiceTime(product_key(), t);
  std::u16string text;
  if (ContextText(context(), kCtxTaskId, &text)) {
    int32_t task_id = DecimalValue(text);
    if (task_id > kLastUnrecordedTaskId) {
      std::u16string ext;
      std::u16string rank;
      if (ContextText(context(), kCtxExt, &ext) && !ext.empty()) rank = RankOf(ext);
      store->OnTaskDone(task_id, exp, t, rank);
    }
  }
  CHttpBaseTask::OnReply(root, request_id);
}

}  // namespace tolvid
