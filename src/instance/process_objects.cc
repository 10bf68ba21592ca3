#include "instance/process_objects.h"

#include "net/http_task_manager_ex.h"
#include "net/jx_task_mgr.h"
#include "support/share_data.h"

namespace tolvid {

CProcessObjects& CProcessObjects::Get() {
  // Never destroyed: host threads may still stop instances while static
  // objects go away at exit.
  static CProcessObjects* const objects = new CProcessObjects();
  return *objects;
}

int32_t CProcessObjects::Acquire() {
  std::unique_lock<std::mutex> hold(lock_);
  // A Start racing the last Stop brings everything up afresh after it.
  torn_down_.wait(hold, [this] { return !tearing_down_; });
  if (LoadShareData() == 0) return 0;
  CHttpTaskManagerEx* http = GetHttpTaskManager();
  if (http == nullptr || http->LoadNetLibrary() == 0) {
    UnloadShareData();
    return 0;
  }
  GetTaskMgr();
  ++users_;
  return 1;
}

void CProcessObjects::Abandon() {
  std::lock_guard<std::mutex> hold(lock_);
  if (users_ > 0) --users_;
}

void CProcessObjects::Release() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (users_ == 0 || --users_ > 0) return;
    tearing_down_ = true;
  }
  // No lock is held here: HttpUninit joins the network thread, whose last
  // outcomes may look instances up, notify and start second attempts. Only
  // then are the tasks deleted, so none is reached by an outcome afterwards.
  DestroyHttpTaskManager();
  DestroyTaskMgr();
  ReleaseShareData();
  {
    std::lock_guard<std::mutex> hold(lock_);
    tearing_down_ = false;
  }
  torn_down_.notify_all();
}

int32_t CProcessObjects::users() const {
  std::lock_guard<std::mutex> hold(lock_);
  return users_;
}

}  // namespace tolvid
