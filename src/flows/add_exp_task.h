// The add-experience flow (type 601): the entry point of experience awards.
// One award can be out at a time (there is one task-done call per product
// key), so it keeps a pool of workers, runs a request at once when nothing
// is out and queues it otherwise; each finished award starts the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "flows/add_exp_task_impl.h"
#include "flows/flow_requests.h"
#include "net/jx_task_base_impl.h"
#include "platform/locks.h"

namespace tolvid {

// Lock: the flow's own guards its three lists for the whole of Start and of
// a hand-back, including the worker starts made from them; it is taken
// before a worker's lock and before the task manager's. No notice is sent
// while it is held.
class CAddExpTask : public CJXTaskBaseImpl, public CJXMutex {
 public:
  static constexpr size_t kWorkers = 20;
  // Requests queued at most; a further one is refused while the queue is
  // full, so a flood of requests keeps memory bounded.
  static constexpr size_t kMaxPending = 64;

  CAddExpTask() = default;
  ~CAddExpTask() override = default;

  // Empties the lists and creates the workers, all free. The task manager
  // calls it before it hands the task out.
  void Init() override;
  // `param` points to an AwardRequest (copied when queued). 0 when the
  // request runs or is queued (an award notice follows); E_INVALIDARG for a
  // null request; E_FAIL when no worker is free or the queue is full.
  int32_t Start(const char16_t* product_key, intptr_t param) override;
  int32_t GetType() override { return kTaskAddExp; }

  // A worker's award is over: it returns to the free list and the first
  // pending request, if any, starts. Called by the worker on the network
  // thread, without the worker's lock.
  void HandBack(CAddExpTaskImpl* worker);

  // Counts for tests and diagnostics, read under the lock.
  size_t busy_count();
  size_t free_count();
  size_t pending_count();

 private:
  // An award that could not start; its failure notice is sent once the
  // lock is released.
  struct Unstarted {
    std::u16string product_key;
    int32_t task_id = 0;
  };

  // Starts `request` on the first free worker; true when it runs (the worker
  // moves to the end of the busy list), else the request is noted in
  // `unstarted`. Under the lock.
  bool StartOnFreeWorker(const char16_t* product_key, const AwardRequest& request,
                         std::vector<Unstarted>* unstarted);
  // Starts pending requests in arrival order until one runs. Under the lock.
  void StartPending(std::vector<Unstarted>* unstarted);
  static void ReportUnstarted(const std::vector<Unstarted>& unstarted);

  std::list<CAddExpTaskImpl*> busy_;
  std::list<CAddExpTaskImpl*> free_;
  std::deque<AwardRequest> pending_;
  std::vector<std::unique_ptr<CAddExpTaskImpl>> workers_;
};

}  // namespace tolvid
