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

}  // namespace

CHttpNetwork* CHttpNetwork::Create() {
  std::unique_ptr<CHttpNetwork> network(new (std::nothrow) CHttpNetwork());
  if (!network) return nullptr;
  network->session_.reset(WinHttpOpen(L"VekNetUL", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!network->session_) return nullptr;
  try {
    network->queue_ = std::make_shared<CRequestQueue>();
    network->thread_ = std::thread([raw = network.get()] { raw->Run(); });
  } catch (const std::exception&) {
    return nullptr;
  }
  return network.release();
}

CHttpNetwork::~CHttpNetwork() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) Shutdown();
}

IHttpRequest* CHttpNetwork::CreateRequest() {
  if (queue_->closed()) return nullptr;
  return new (std::nothrow) CHttpRequest(queue_);
}

bool CHttpNetwork::Shutdown() {
  if (!thread_.joinable()) return true;
  if (thread_.get_id() == std::this_thread::get_id()) return false;
  queue_->Close();
  thread_.join();
  return true;
}

void CHttpNetwork::Run() {
  bool closing = false;
  while (!closing || !active_.empty()) {
    bool closed = false;
    std::vector<QueuedCommand> commands = queue_->Wait(NextDeadline(), &closed);
    if (closed && !closing) {
      // No command but the workers' reports can arrive any more; every
      // exchange is ended and reported as a shutdown.
      closing = true;
      for (auto& [id, active] : active_) active.transfer->Abort(kNetErrShutdown);
    }
    for (QueuedCommand& command : commands) {
      if (command.transfer) {
        Start(std::move(command.transfer), closing);
      } else if (command.cancel_id != 0) {
        auto found = active_.find(command.cancel_id);
        if (found != active_.end()) found->second.transfer->Abort(kNetErrCancelled);
      } else {
        auto found = active_.find(command.finished_id);
        if (found == active_.end()) continue;
        std::unique_ptr<CTransfer> transfer = std::move(found->second.transfer);
        active_.erase(found);
        Deliver(transfer.get(), false, 0);
      }
    }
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
  Active active;
  active.deadline = transfer->plan().timeout_ms > 0
                        ? Clock::now() + std::chrono::milliseconds(transfer->plan().timeout_ms)
                        : Clock::time_point::max();
  CTransfer* raw = transfer.get();
  active.transfer = std::move(transfer);
  bool spawn = false;
  try {
    active_.emplace(id, std::move(active));
    std::lock_guard<std::mutex> lock(pool_mutex_);
    ready_.push_back(raw);
    spawn = ready_.size() > idle_workers_ && workers_.size() < kMaxWorkers;
  } catch (const std::bad_alloc&) {
    auto found = active_.find(id);
    std::unique_ptr<CTransfer> failed =
        found != active_.end() ? std::move(found->second.transfer) : std::move(active.transfer);
    if (found != active_.end()) active_.erase(found);
    Deliver(failed.get(), true, kNetErrSetup);
    return;
  }
  if (spawn) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::exception&) {
      // The running workers take the transfer in turn; with none at all it
      // cannot run.
      if (workers_.empty()) {
        {
          std::lock_guard<std::mutex> lock(pool_mutex_);
          ready_.clear();
        }
        std::unique_ptr<CTransfer> failed = std::move(active_[id].transfer);
        active_.erase(id);
        Deliver(failed.get(), true, kNetErrSetup);
        return;
      }
    }
  }
  pool_ready_.notify_one();
}

void CHttpNetwork::Work() {
  std::unique_lock<std::mutex> lock(pool_mutex_);
  for (;;) {
    ++idle_workers_;
    pool_ready_.wait(lock, [this] { return pool_stop_ || !ready_.empty(); });
    --idle_workers_;
    if (ready_.empty()) return;
    CTransfer* transfer = ready_.front();
    ready_.pop_front();
    lock.unlock();
    transfer->Perform(session_.get());
    // The network thread frees the transfer once it has this report.
    const uint32_t id = transfer->id();
    queue_->PushFinished(id);
    lock.lock();
  }
}

void CHttpNetwork::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(pool_mutex_);
    pool_stop_ = true;
  }
  pool_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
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
    if (!active.timed_out && active.deadline <= now) {
      active.timed_out = true;
      active.transfer->Abort(kTimedOut);
    }
  }
}

CHttpNetwork::Clock::time_point CHttpNetwork::NextDeadline() const {
  Clock::time_point next = Clock::now() + kIdleWait;
  for (const auto& [id, active] : active_) {
    if (!active.timed_out && active.deadline < next) next = active.deadline;
  }
  return next;
}

}  // namespace netul
