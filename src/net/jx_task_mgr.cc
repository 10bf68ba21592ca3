/*
 * Creates, hands out and destroys task objects, held in a map of maps under the manager's own
 * lock. A separate global lock covers the process-wide manager's lifetime, while its pointer is
 * atomic so that lookups need no lock. Callers borrow tasks, and a borrowed pointer is good only
 * until ReleaseAll.
 */
#include "net/jx_task_mgr.h"

#include <atomic>
#include <mutex>

#include "net/task_factory.h"

namespace tolvid {
namespace {

std::mutex g_manager_lock;  // guards creation and destruction of the manager
std::atomic<CJXTaskMgr*> g_manager{nullptr};

}  // namespace

CJXTaskMgr::~CJXTaskMgr() { ReleaseAll(); }

IJXTask* CJXTaskMgr::GetTask(const char16_t* product_key, int32_t type) {
  std::lock_guard<CJXMutex> hold(*this);
  std::map<int32_t, IJXTask*>& tasks = tasks_[product_key == nullptr ? u"" : product_key];
  IJXTask* task = nullptr;
  auto it = tasks.find(type);
  if (it != tasks.end()) {
    task = it->second;
  } else {
    task = CreateTask(type);
    // Nothing is stored on failure, so the next call tries the creation again.
    if (task == nullptr) return nullptr;
    task->Init();
    tasks.emplace(type, task);
  }
  // A busy task stays in the map; null here only refuses it for now.
  if (task->IsRunning() && type != kTaskAddExp && type != kTaskGetPriv) return nullptr;
  return task;
}

int32_t CJXTaskMgr::ReleaseAll() {
  std::lock_guard<CJXMutex> hold(*this);
  for (auto& [key, tasks] : tasks_) {
    for (auto& [type, task] : tasks) {
      task->Uninit();
      delete task;
    }
    tasks.clear();
  }
  tasks_.clear();
  return 1;
}

CJXTaskMgr* GetTaskMgr() {
  CJXTaskMgr* manager = g_manager.load();
  if (manager != nullptr) return manager;
  std::lock_guard<std::mutex> hold(g_manager_lock);
  // Read again under the lock, since another thread may have created the manager after the first
  // read.
  manager = g_manager.load();
  if (manager == nullptr) {
    manager = new (std::nothrow) CJXTaskMgr();
    g_manager.store(manager);
  }
  return manager;
}

CJXTaskMgr* FindTaskMgr() { return g_manager.load(); }

void DestroyTaskMgr() {
  std::lock_guard<std::mutex> hold(g_manager_lock);
  CJXTaskMgr* manager = g_manager.exchange(nullptr);
  if (manager == nullptr) return;
  // The destructor calls ReleaseAll again and finds the maps already empty.
  manager->ReleaseAll();
  delete manager;
}

}  // namespace tolvid
