/*
 * Finds the daily status store by product key; without one the check gives 0, and HasNewTask is
 * not called.
 */
#include "conditions/cond_new_task_handler.h"

#include "stores/today_task_status.h"

namespace tolvid {

int32_t CCondNewTaskHandler::Check(const ConditionRecord&, std::u16string_view product_key) {
  CTodayTaskStatus* tasks = TodayTaskStatusStores().Find(product_key);
  return tasks != nullptr && tasks->HasNewTask() != 0 ? 1 : 0;
}

}  // namespace tolvid
