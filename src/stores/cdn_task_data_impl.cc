/*
 * Holds a product key's task definitions by id, stores them in a data file and publishes all of
 * them to a named shared segment. Catalogue readers fill the map through AddTask or AdoptTask, and
 * Serialize restores it from the file. Lookups hand out copies, so callers never hold references
 * into the map after the store's lock is released. OpenShareMem takes the publish lock first and
 * the store's lock second, and that order must be kept.
 */
#include "stores/cdn_task_data_impl.h"

#include <utility>

#include "stores/record_items.h"
#include "support/log_utility.h"
#include "tolvid/segment_format.h"

namespace tolvid {

TOLVID_DEFINE_STORE_MANAGER(CCDNTaskDataMgr)

CCDNTaskDataImpl::~CCDNTaskDataImpl() {
  std::lock_guard<CJXMutex> guard(*this);
  tasks_.clear();
  share_.Close();
}

std::u16string CCDNTaskDataImpl::GetFilePath() { return GetDataFilePath(u"VekDataTv1.dat"); }

std::u16string CCDNTaskDataImpl::GetWebFilePath() {
  return MemberDataFilePath(u"VekWebDataTv1.dat");
}

void CCDNTaskDataImpl::Serialize(CSerializeArchive& archive) {
  std::lock_guard<CJXMutex> guard(*this);
  // The base class's part comes first in both directions, so the task count is read from the
  // position where it was written.
  CCDNData::Serialize(archive);
  if (!archive.loading()) {
    archive.PutInt(static_cast<int32_t>(tasks_.size()));
    for (const auto& [id, task] : tasks_) items::PutTask(archive, id, task, true);
    return;
  }
  const int32_t count = archive.GetInt();
  // The held tasks are cleared only once a positive count has been read, so an unreadable or empty
  // list does not wipe them.
  if (archive.error() || count <= 0) return;
  tasks_.clear();
  for (int32_t i = 0; i < count && items::More(archive); ++i) {
    TaskDefinition task;
    const int32_t id = items::GetTask(archive, &task);
    tasks_.emplace(id, std::move(task));
  }
}

void CCDNTaskDataImpl::Clear() {
  std::lock_guard<CJXMutex> guard(*this);
  tasks_.clear();
}

void CCDNTaskDataImpl::AddTask(int32_t id, const TaskDefinition& definition) {
  if (id < kFirstId) return;
  std::lock_guard<CJXMutex> guard(*this);
  // The cap is tested before the id is looked up, so once the store is full a repeated id is
  // logged as well.
  if (tasks_.size() >= static_cast<size_t>(kMaxTasks)) {
    WriteLog(_NCRsLogUtility::GetInstance(), "task count>%d", kMaxTasks);
    return;
  }
  tasks_.emplace(id, definition);
}

void CCDNTaskDataImpl::AdoptTask(int32_t id, TaskDefinition&& definition) {
  if (id < kFirstId) return;
  std::lock_guard<CJXMutex> guard(*this);
  if (tasks_.size() >= static_cast<size_t>(kMaxTasks)) {
    WriteLog(_NCRsLogUtility::GetInstance(), "task count>%d", kMaxTasks);
    return;
  }
  // When the id is already held, try_emplace does not move from the definition, whereas emplace
  // might. The two early returns above also leave the caller's record intact.
  tasks_.try_emplace(id, std::move(definition));
}

int32_t CCDNTaskDataImpl::GetTask(int32_t id, TaskDefinition* out) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return 0;
  *out = it->second;
  return 1;
}

int32_t CCDNTaskDataImpl::GetTaskSteps(int32_t id, std::vector<std::u16string>* out) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return 0;
  *out = it->second.expRankList;
  return 1;
}

void CCDNTaskDataImpl::GetTaskIds(std::vector<int32_t>* out) {
  out->clear();
  std::lock_guard<CJXMutex> guard(*this);
  // Map order makes the ids ascending. They are a snapshot: a task can be removed before the
  // caller asks for it, so a later GetTask may return 0.
  for (const auto& entry : tasks_) out->push_back(entry.first);
}

int32_t CCDNTaskDataImpl::OpenShareMem() {
  // Held from Reopen to Commit because share_ keeps the half-built segment between calls; a second
  // publisher would add its records to the same buffer.
  std::lock_guard<std::mutex> publishing(publish_lock_);
  const std::u16string mapping = segment::MappingName(segment::Catalogue::kTask, key());
  const std::u16string mutex = segment::MutexName(segment::Catalogue::kTask, key());
  // A failed open is only logged. The steps below still run and the result is still 1, so callers
  // cannot detect the failure from it.
  if (share_.Reopen(mapping.c_str(), mutex.c_str()) == 0)
    WriteLog(_NCRsLogUtility::GetInstance(), "open task share mem error ");
  {
    // Staged straight from the map under the store lock into the writer's
    // private buffer (the publish lock keeps other publishers out); the
    // named mutex is waited for only in Commit, after the lock is released.
    std::lock_guard<CJXMutex> guard(*this);
    // The count and the records are written under one hold of the lock, so the number announced
    // matches the tasks that follow.
    share_.PutInt(static_cast<int32_t>(tasks_.size()));
    for (const auto& [id, task] : tasks_) items::PutTask(share_, id, task, false);
  }
  share_.Commit();
  return 1;
}

}  // namespace tolvid
