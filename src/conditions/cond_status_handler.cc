/*
 * Reduces the day's state of one id to 0 or 2 and compares that number; an id that neither store
 * knows counts as 2, not as a failed condition.
 */
#include "conditions/cond_status_handler.h"

#include "conditions/condition_evaluator.h"
#include "stores/today_priv_status.h"
#include "stores/today_task_status.h"

namespace tolvid {

int32_t CCondStatusHandler::Check(const ConditionRecord& record, std::u16string_view product_key) {
  if (record.filename.empty() || record.value.empty()) return 0;
  const int32_t id = LeadingInt(record.filename);
  bool done = false;
  CTodayTaskStatus* tasks = TodayTaskStatusStores().Find(product_key);
  // The task store has priority: an unfinished task gives 2 even if a privilege with the same
  // number was obtained.
  if (tasks != nullptr && tasks->HasTaskStatus(id) != 0) {
    done = tasks->IsFinished(id) != 0;
  } else if (CTodayPrivStatus* privs = TodayPrivStatusStores().Find(product_key);
             privs != nullptr && privs->HasPrivStatus(id) != 0) {
    done = privs->IsGot(id) != 0;
  }
  // Status 0: done today or obtained; 2: not yet.
  return CompareInt(LeadingInt(record.value), record.op, done ? 0 : 2);
}

}  // namespace tolvid
