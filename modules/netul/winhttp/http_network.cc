#include "http_network.h"

#include <new>

#include "http_request.h"
#include "netul_errors.h"

namespace netul {
namespace {

// Exchanges that run at the same time; further sends wait for a worker.
constexpr size_t kMaxWorkers = 16;
// The transport code of a transfer that ran out of its total time (libcurl's
// number for it, as on every system).
constexpr int32_t kTimedOut = 28;
// The longest the network thread waits when no transfer has a deadline.
constexpr std::chrono::hours kIdleWait{1};
// How long HttpUninit waits for exchanges that WinHTTP does not end when
// their handles are closed (a blocking call only returns at its timeout),
// and then for the idle workers to return.
constexpr std::chrono::seconds kShutdownGrace{2};
constexpr std::chrono::milliseconds kWorkerExit{250};

// Keeps the module mapped for the life of the process, so a worker left
// inside a WinHTTP call by HttpUninit always returns into loaded code.
bool PinModule() {
  HMODULE self = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&PinModule)),
                            &self) != 0;
}

}  // namespace

CHttpNetwork::Pool::~Pool() {
  if (session != nullptr) WinHttpCloseHandle(session);
}

CHttpNetwork* CHttpNetwork::Create() {
  static const bool pinned = PinModule();
  if (!pinned) return nullptr;
  std::unique_ptr<CHttpNetwork> network(new (std::nothrow) CHttpNetwork());
  if (!network) return nullptr;
  try {
    network->pool_ = std::make_shared<Pool>();
    network->pool_->session = WinHttpOpen(L"VekNetUL", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (network->pool_->session == nullptr) return nullptr;
    network->queue_ = std::make_shared<CRequestQueue>();
    network->pool_->queue = network->queue_;
    network->thread_ = std::thread([raw = network.get()] { raw->Run(); });
  } catch (const std::exception&) {
    return nullptr;
  }
  return network.release();
}

CHttpNetwork::~CHttpNetwork() { ShutdownOnDestroy(); }

void CHttpNetwork::Run() {
  bool closing = false;
  for (;;) {
    bool closed = false;
    std::vector<QueuedCommand> commands = queue_->Wait(NextDeadline(), &closed);
    if (closed && !closing) {
      // No command but the workers' reports can arrive any more; every
      // exchange is ended and reported as a shutdown.
      closing = true;
      for (auto& [id, active] : active_) EndEarly(&active, kNetErrShutdown);
    }
    for (QueuedCommand& command : commands) {
      if (command.transfer) {
        Start(std::move(command.transfer), closing);
      } else if (command.cancel_id != 0) {
        auto found = active_.find(command.cancel_id);
        if (found != active_.end()) EndEarly(&found->second, kNetErrCancelled);
      } else {
        auto found = active_.find(command.finished_id);
        if (found == active_.end()) continue;
        std::unique_ptr<CTransfer> transfer = std::move(found->second.transfer);
        const bool delivered = found->second.delivered;
        active_.erase(found);
        if (!delivered) Deliver(transfer.get(), false, 0);
      }
    }
    if (closing) break;
    AbortOverdue(Clock::now());
  }
  StopWorkers();
}

void CHttpNetwork::Start(std::unique_ptr<CTransfer> transfer, bool closing) {
  if (closing) {
    Deliver(transfer.get(), true, kNetErrShutdown);
    return;
  }
  const uint32_t id = transfer->id();
  const int64_t timeout_ms = transfer->plan().timeout_ms;
  CTransfer* raw = transfer.get();
  bool spawn = false;
  try {
    Active& active = active_[id];
    active.transfer = std::move(transfer);
    active.deadline = timeout_ms > 0 ? Clock::now() + std::chrono::milliseconds(timeout_ms)
                                     : Clock::time_point::max();
    std::lock_guard<std::mutex> lock(pool_->mutex);
    pool_->ready.push_back(raw);
    spawn = pool_->ready.size() > pool_->idle && workers_.size() < kMaxWorkers;
    if (spawn) ++pool_->running;
  } catch (const std::bad_alloc&) {
    std::unique_ptr<CTransfer> failed = transfer ? std::move(transfer) : nullptr;
    auto found = active_.find(id);
    if (found != active_.end()) {
      failed = std::move(found->second.transfer);
      active_.erase(found);
    }
    if (failed) Deliver(failed.get(), true, kNetErrSetup);
    return;
  }
  if (spawn) {
    try {
      workers_.emplace_back([pool = pool_] { Work(pool); });
    } catch (const std::exception&) {
      bool none = false;
      {
        std::lock_guard<std::mutex> lock(pool_->mutex);
        --pool_->running;
        none = workers_.empty();
        if (none) pool_->ready.clear();
      }
      // The running workers take the transfer in turn; with none at all it
      // cannot run.
      if (none) {
        std::unique_ptr<CTransfer> failed = std::move(active_[id].transfer);
        active_.erase(id);
        Deliver(failed.get(), true, kNetErrSetup);
        return;
      }
    }
  }
  pool_->ready_or_stop.notify_one();
}

void CHttpNetwork::Work(std::shared_ptr<Pool> pool) {
  std::unique_lock<std::mutex> lock(pool->mutex);
  for (;;) {
    ++pool->idle;
    pool->ready_or_stop.wait(lock, [&pool] { return pool->stop || !pool->ready.empty(); });
    --pool->idle;
    if (pool->ready.empty()) break;
    CTransfer* transfer = pool->ready.front();
    pool->ready.pop_front();
    lock.unlock();
    transfer->Perform(pool->session);
    // The network thread frees the transfer once it has this report.
    const uint32_t id = transfer->id();
    pool->queue->PushFinished(id);
    lock.lock();
  }
  --pool->running;
  pool->worker_ended.notify_all();
}

void CHttpNetwork::StopWorkers() {
  // Every exchange was ended; the reports of those WinHTTP lets go come in
  // now.
  const Clock::time_point give_up = Clock::now() + kShutdownGrace;
  while (!active_.empty() && Clock::now() < give_up) {
    bool closed = false;
    for (QueuedCommand& command : queue_->Wait(give_up, &closed)) {
      if (command.finished_id != 0) active_.erase(command.finished_id);
    }
  }
  bool all_ended = false;
  {
    std::unique_lock<std::mutex> lock(pool_->mutex);
    pool_->stop = true;
    pool_->ready.clear();
    pool_->ready_or_stop.notify_all();
    all_ended =
        pool_->worker_ended.wait_for(lock, kWorkerExit, [this] { return pool_->running == 0; });
  }
  for (std::thread& worker : workers_) {
    if (all_ended) {
      worker.join();
    } else {
      worker.detach();
    }
  }
  workers_.clear();
  // A worker still inside WinHTTP keeps using its transfer and the pool;
  // both stay allocated for it then (the pool is freed by its last owner).
  if (!all_ended) {
    for (auto& [id, active] : active_) static_cast<void>(active.transfer.release());
  }
  active_.clear();
}

void CHttpNetwork::EndEarly(Active* active, int32_t code) {
  if (active->delivered) return;
  active->delivered = true;
  active->transfer->Abort(code);
  Deliver(active->transfer.get(), true, code);
}

void CHttpNetwork::Deliver(CTransfer* transfer, bool own_failure, int32_t code) {
  HttpEvent event{};
  if (own_failure) {
    transfer->DescribeFailure(code, 0, &event);
  } else {
    transfer->Describe(&event);
  }
  CHttpRequest* request = transfer->request();
  request->MarkDelivered();
  if (IHttpTaskCallback* callback = request->callback()) callback->OnEvent(request, &event);
  // The body and the request stay alive until the caller frees the transfer,
  // even when the callback released the request.
}

void CHttpNetwork::AbortOverdue(Clock::time_point now) {
  for (auto& [id, active] : active_) {
    if (!active.delivered && active.deadline <= now) EndEarly(&active, kTimedOut);
  }
}

CHttpNetwork::Clock::time_point CHttpNetwork::NextDeadline() const {
  Clock::time_point next = Clock::now() + kIdleWait;
  for (const auto& [id, active] : active_) {
    if (!active.delivered && active.deadline < next) next = active.deadline;
  }
  return next;
}

}  // namespace netul
