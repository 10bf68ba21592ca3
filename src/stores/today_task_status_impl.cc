/*
 * Holds the task records of one key in a map and mirrors them into that key's properties. Setters
 * such as SetTaskStatus change only the map; the properties follow when Publish runs, which
 * SetBlocked, SetAvailable, OnTaskDone and ResetDay trigger themselves. A completion flows from
 * OnTaskDone into the counts, then to the published blocks and experience totals, and last to the
 * availability of dependent tasks. These methods release the lock between changing and publishing,
 * so another thread may alter a record in between and the newer state is what gets published.
 */
#include "stores/today_task_status_impl.h"

#include "conditions/condition_evaluator.h"
#include "core/global_property_cache.h"
#include "platform/text.h"
#include "stores/cdn_level_data_impl.h"
#include "stores/cdn_section_data_impl.h"
#include "stores/status_blocks.h"
#include "support/share_data.h"

namespace tolvid {

TOLVID_DEFINE_STORE_MANAGER(CTodayTaskStatusMgr)

namespace {

TaskStatusBlock MakeBlock(const TaskStatus& s) {
  TaskStatusBlock b{};
  b.size = sizeof(TaskStatusBlock);
  b.todaytimes = s.todaytimes;
  b.todayexp = s.todayexp;
  b.totaltimes = s.totaltimes;
  b.mtime = s.mtime;
  b.endtime = s.endtime;
  b.limit = s.limit;
  b.blocked = s.blocked;
  b.profilePending = s.profilePending;
  b.finished = s.finished;
  b.available = s.available;
  b.hidden = s.hidden;
  // ResetDay does not bring this mark back: it clears finished but keeps totaltimes.
  b.isNew = (s.finished == 0 && s.totaltimes == 0) ? 1 : 0;
  return b;
}

}  // namespace

void CTodayTaskStatusImpl::Clear() {
  std::lock_guard<CJXMutex> guard(*this);
  tasks_.clear();
}

void CTodayTaskStatusImpl::AddTaskStatus(int32_t id, const TaskStatus& status) {
  std::lock_guard<CJXMutex> guard(*this);
  // An id already held keeps its old record, because emplace does not overwrite; SetTaskStatus
  // replaces it.
  tasks_.emplace(id, status);
}

void CTodayTaskStatusImpl::SetTaskStatus(int32_t id, const TaskStatus& status) {
  std::lock_guard<CJXMutex> guard(*this);
  tasks_[id] = status;
}

int32_t CTodayTaskStatusImpl::GetTaskStatus(int32_t id, TaskStatus* out) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return 0;
  *out = it->second;
  return 1;
}

void CTodayTaskStatusImpl::GetTaskStatusIds(std::vector<int32_t>* out) {
  out->clear();
  std::lock_guard<CJXMutex> guard(*this);
  for (const auto& entry : tasks_) out->push_back(entry.first);
}

int32_t CTodayTaskStatusImpl::HasTaskStatus(int32_t id) {
  std::lock_guard<CJXMutex> guard(*this);
  return tasks_.count(id) != 0 ? 1 : 0;
}

int32_t CTodayTaskStatusImpl::GetAvailable(int32_t id) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = tasks_.find(id);
  return it != tasks_.end() ? it->second.available : 0;
}

int32_t CTodayTaskStatusImpl::GetLastExp(int32_t id) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = tasks_.find(id);
  return it != tasks_.end() ? it->second.lastexp : 0;
}

int32_t CTodayTaskStatusImpl::IsFinished(int32_t id) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = tasks_.find(id);
  return it != tasks_.end() ? it->second.finished : 0;
}

int32_t CTodayTaskStatusImpl::IsHidden(int32_t id) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = tasks_.find(id);
  return it != tasks_.end() ? it->second.hidden : 0;
}

void CTodayTaskStatusImpl::SetProfilePending(int32_t id) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = tasks_.find(id);
  if (it != tasks_.end()) it->second.profilePending = 1;
}

void CTodayTaskStatusImpl::SetBlocked(int32_t id) {
  {
    std::lock_guard<CJXMutex> guard(*this);
    auto it = tasks_.find(id);
    if (it == tasks_.end() || it->second.blocked == 1) return;
    it->second.blocked = 1;
  }
  // A full pass is needed, not just this id: only that pass turns blocked into available = 0 and
  // drops the task from the counters.
  Publish(-1);
}

int32_t CTodayTaskStatusImpl::ComputeFinished(int32_t id) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return 0;
  TaskStatus& s = it->second;
  // A task with a limit is finished by its lifetime count, so the state survives ResetDay; the
  // others are judged by today's counts alone.
  if (s.limit != 0) {
    s.finished = s.totaltimes > 0 ? 1 : 0;
  } else {
    // Task 1009 needs exactly two completions: with todayexp 10, todaytimes 1 gives 0 and 2 gives
    // 1. Without experience today, a daily task stays unfinished whatever its count.
    const bool done_today = id == 1009 ? s.todaytimes == 2 : s.todaytimes > 0;
    s.finished = done_today && s.todayexp > 0 ? 1 : 0;
  }
  return s.finished;
}

int32_t CTodayTaskStatusImpl::IsTaskAvailable(int32_t id) {
  std::vector<ConditionRecord> conditions;
  std::u16string conditionsor;
  {
    std::lock_guard<CJXMutex> guard(*this);
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return 1;
    const TaskStatus& s = it->second;
    if (s.hidden != 0) return 0;
    if (s.dependtask != 0) {
      auto dep = tasks_.find(s.dependtask);
      // A dependency that the store does not hold does not block the task; one it holds counts by
      // its stored flag, which is not recomputed here.
      if (dep != tasks_.end() && dep->second.finished == 0) return 0;
    }
    if (s.conditionList.empty()) return 1;
    conditions = s.conditionList;
    conditionsor = s.conditionsor;
  }
  // Evaluated on a copy outside the lock: the handlers take this store's
  // lock themselves.
  return EvaluateConditions(&conditions, conditionsor, key()) != 0 ? 1 : 0;
}

void CTodayTaskStatusImpl::SetAvailable(int32_t id, int32_t value) {
  int32_t result = value != 0 ? 1 : 0;
  // The switch is per task, for example "tolv.500001.1009", and the value 5 overrides whatever the
  // caller passed. Id 0 skips the lookup.
  if (id != 0) {
    const std::u16string entry = platform::FormatW(u"%s.%d.%d", u"tolv", kSwitchCode, id);
    int64_t host_switch = 0;
    CGlobalPropertyCache::GetInstance().GetIntValue(entry.c_str(), &host_switch);
    if (host_switch == 5) result = 0;
  }
  {
    std::lock_guard<CJXMutex> guard(*this);
    auto it = tasks_.find(id);
    if (it == tasks_.end() || it->second.available == result) return;
    it->second.available = result;
  }
  // Writes this task's block only; the counters stay as they were until a Publish(-1), which
  // OnTaskDone makes after its refresh loop.
  Publish(id);
}

void CTodayTaskStatusImpl::OnTaskDone(int32_t id, int32_t exp, int32_t time,
                                      const std::u16string& rank) {
  std::vector<std::pair<int32_t, bool>> dependents;
  {
    std::lock_guard<CJXMutex> guard(*this);
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return;
    TaskStatus& s = it->second;
    // With limitday 2, completions at todaytimes 0 and 1 count and a third changes nothing. The
    // first of the day counts even when limitday is 0.
    if (s.todaytimes == 0 || (s.todaytimes > 0 && s.todaytimes < s.limitday)) {
      s.todayexp += exp;
      s.todaytimes += 1;
      s.totaltimes += 1;
      s.lastexp = exp;
      if (time != 0) s.mtime = time;
      s.finished = 1;
      if (!rank.empty()) s.rank = rank;
    }
    // Copied out under the lock because the refresh below runs without it, when tasks_ may change.
    // Dependents are gathered even if the completion was over the limit.
    for (const auto& [other, status] : tasks_) {
      if (status.dependtask == id) dependents.emplace_back(other, status.finished != 0);
    }
  }
  Publish(-1);
  RecountExp();
  if (dependents.empty()) return;
  // Runs after finished was set above, since IsTaskAvailable reads that flag of the dependency. A
  // dependent that is itself finished becomes unavailable without a check of its conditions.
  for (const auto& [other, finished] : dependents)
    SetAvailable(other, finished ? 0 : IsTaskAvailable(other));
  Publish(-1);
  RecountExp();
}

void CTodayTaskStatusImpl::ResetDay() {
  {
    std::lock_guard<CJXMutex> guard(*this);
    for (auto& [id, s] : tasks_) {
      // Tasks with a limit keep their counts and finished state across days.
      if (s.limit != 0) continue;
      s.todaytimes = 0;
      s.todayexp = 0;
      s.lastexp = 0;
      s.mtime = 0;
      s.finished = 0;
      s.rank.clear();
    }
  }
  Publish(-1);
  RecountExp();
}

void CTodayTaskStatusImpl::RecountExp() {
  int32_t today = 0;
  {
    std::lock_guard<CJXMutex> guard(*this);
    for (const auto& [id, s] : tasks_) {
      // Added as unsigned so that an overflow wraps instead of being undefined behaviour.
      if (s.todaytimes != 0)
        today =
            static_cast<int32_t>(static_cast<uint32_t>(today) + static_cast<uint32_t>(s.todayexp));
    }
  }
  SetIntProperty(key(), u"today_exp", today);
  // The stores below get this stored total, not the sum of today's experience published above; a
  // store that does not exist for the key is skipped.
  const int32_t total =
      static_cast<int32_t>(static_cast<uint32_t>(GetIntPropertyOr0(key(), u"login_exp")) +
                           static_cast<uint32_t>(GetIntPropertyOr0(key(), u"incr_exp")));
  if (CCDNLevelDataImpl* levels = CCDNLevelDataMgr::GetInstance().Find(key()))
    levels->UpdateByExp(total);
  if (CCDNSectionDataImpl* sections = CSectionDataMgr::GetInstance().Find(key()))
    sections->UpdatePercent(total);
}

int32_t CTodayTaskStatusImpl::HasNewTask() {
  std::lock_guard<CJXMutex> guard(*this);
  for (const auto& [id, s] : tasks_) {
    // Looser than isNew in the block: finished, available and blocked are not looked at.
    if (s.hidden == 0 && s.totaltimes == 0) return 1;
  }
  return 0;
}

void CTodayTaskStatusImpl::Publish(int32_t id) {
  std::lock_guard<CJXMutex> guard(*this);
  if (id != -1) {
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return;
    const TaskStatusBlock block = MakeBlock(it->second);
    SetBytesItemProperty(key(), u"task_status", id, &block, sizeof block);
    return;
  }
  CSharePropertyBatch batch;
  int32_t finished_count = 0;
  int32_t all_count = 0;
  for (auto& [task_id, s] : tasks_) {
    // Written back to the record before the block is made, so the map and the published block
    // agree.
    if (s.blocked != 0) s.available = 0;
    const TaskStatusBlock block = MakeBlock(s);
    SetBytesItemProperty(key(), u"task_status", task_id, &block, sizeof block);
    if (s.hidden != 0 || s.available == 0 || s.blocked != 0) continue;
    const bool done_today = s.todaytimes > 0 && s.finished != 0;
    if (s.limit != 0) {
      // A limited task finished on an earlier day has no completions today and leaves the total.
      // It fails done_today as well, so the finished count cannot exceed the total.
      if (!(s.todaytimes == 0 && s.finished == 1)) ++all_count;
    } else {
      ++all_count;
    }
    if (done_today) ++finished_count;
  }
  // Finished in the upper 16 bits, total in the lower: 3 of 5 gives 3 * 65536 + 5 = 196613.
  SetIntProperty(key(), u"task_finished_and_all_count", finished_count * 65536 + all_count);
}

}  // namespace tolvid
