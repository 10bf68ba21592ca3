/*
 * Requests the states of the tasks listed in the context and rebuilds the product's daily task
 * store from the reply. Elements without a usable task id are dropped, and the base class gets the
 * reply once the store is filled.
 */
#include "net/get_task_status.h"

#include "net/json_reply.h"
#include "net/reply_effects.h"
#include "net/request_signing.h"
#include "stores/today_task_status.h"

namespace tolvid {
namespace {

// The bound itself is excluded: id 1000 is skipped, 1001 is recorded.
constexpr int32_t kLastUnrecordedTaskId = 1000;

}  // namespace

int32_t CGetTaskStatus::GetType() { return kTaskGetTaskStatus; }

void CGetTaskStatus::GetMethodParams(std::u16string* out) {
  *out = u"method=Task.getUserTasksState";
}

int32_t CGetTaskStatus::AddCallParams(std::u16string* params) {
  std::u16string task_ids;
  if (!ContextText(context(), kCtxTaskIds, &task_ids)) return 0;
  AppendParam(params, u"taskids", task_ids);
  return 1;
}

void CGetTaskStatus::OnReply(const Json::Value& root, uint32_t request_id) {
  const Json::Value* data = Member(root, "data");
  CTodayTaskStatus* store = TodayTaskStatusStores().Find(product_key());
  if (data != nullptr && data->isArray() && store != nullptr) {
    // The old states go only when there is an array to replace them; otherwise they stay.
    store->Clear();
    for (const Json::Value& element : *data) {
      int32_t task_id = 0;
      if (!element.isObject() || !ReadNumeric(Member(element, "taskid"), &task_id) ||
          task_id <= kLastUnrecordedTaskId) {
        continue;
      }
      TaskStatus status;
      // These results are not checked, so a task that lacks some of the fields is still stored.
      ReadNumeric(Member(element, "todayexp"), &status.todayexp);
      ReadNumeric(Member(element, "todaytimes"), &status.todaytimes);
      ReadNumeric(Member(element, "totaltimes"), &status.totaltimes);
      ReadNumeric(Member(element, "mtime"), &status.mtime);
      ReadNumeric(Member(element, "endtime"), &status.endtime);
      // The rank sits one level deeper, in an optional "ext" member.
      if (const Json::Value* ext = Member(element, "ext")) {
        ReadString(Member(*ext, "rank"), &status.rank);
      }
      store->AddTaskStatus(task_id, status);
    }
  }
  CHttpBaseTask::OnReply(root, request_id);
}

}  // namespace tolvid
