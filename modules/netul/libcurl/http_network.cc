#include "http_network.h"

#include <pthread.h>
#include <signal.h>

#include <mutex>
#include <new>
#include <vector>

#include "http_request.h"
#include "netul_errors.h"
#include "request_queue.h"
#include "transfer.h"

namespace netul {
namespace {

// Idle connections kept for reuse. libcurl's default follows the number of
// transfers in the multi handle and so closes most connections of a burst as
// it drains; a fixed cache lets the next burst reuse them.
constexpr long kConnectionCacheSize = 256;

// The longest the thread sleeps in the multi handle's poll; commands wake it
// earlier through curl_multi_wakeup and libcurl's own timers shorten it.
constexpr int kPollLimitMs = 1000;

// Easy handles kept for reuse. Sequential requests need one; a burst
// beyond this makes and frees the rest.
constexpr size_t kSpareEasyHandles = 16;

// libcurl's global state is set up once, before the first network thread
// starts, and kept for the life of the process: its cleanup is not safe
// while any other thread of the host might still use libcurl.
bool GlobalInitOnce() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

// Blocks asynchronous signals for the life of an object, so a thread started
// meanwhile begins with them blocked: the host's signals then go to the
// host's threads, and a SIGPIPE from a write to a closed socket (TLS writes
// may raise one) stays pending on the network thread instead of ending the
// process. Signals raised by a fault stay unblocked.
class ScopedSignalBlock {
 public:
  ScopedSignalBlock() {
    sigset_t all;
    sigfillset(&all);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
      sigdelset(&all, sig);
    blocked_ = pthread_sigmask(SIG_BLOCK, &all, &previous_) == 0;
  }
  ~ScopedSignalBlock() {
    if (blocked_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  ScopedSignalBlock(const ScopedSignalBlock&) = delete;
  ScopedSignalBlock& operator=(const ScopedSignalBlock&) = delete;

 private:
  sigset_t previous_;
  bool blocked_ = false;
};

}  // namespace

CHttpNetwork* CHttpNetwork::Create() {
  if (!GlobalInitOnce()) return nullptr;
  std::unique_ptr<CHttpNetwork> network(new (std::nothrow) CHttpNetwork());
  if (!network) return nullptr;
  network->multi_.reset(curl_multi_init());
  if (!network->multi_) return nullptr;
  curl_multi_setopt(network->multi_.get(), CURLMOPT_MAXCONNECTS, kConnectionCacheSize);
  try {
    network->queue_ = std::make_shared<CRequestQueue>(network->multi_.get());
    ScopedSignalBlock block;
    network->thread_ = std::thread([raw = network.get()] { raw->Run(); });
  } catch (const std::exception&) {
    return nullptr;
  }
  return network.release();
}

CHttpNetwork::~CHttpNetwork() { ShutdownOnDestroy(); }

void CHttpNetwork::Run() {
  queue_->BindOwner(this);
  for (;;) {
    if (RunCommands()) break;
    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    CollectFinished();
    // Commands that arrived meanwhile are taken at once; otherwise the next
    // one wakes the poll.
    if (queue_->PrepareToWait()) {
      curl_multi_poll(multi_.get(), nullptr, 0, kPollLimitMs, nullptr);
      queue_->DoneWaiting();
    }
  }
  // Closed: no command can arrive any more, and events delivered now cannot
  // start new transfers (their sends are refused).
  while (!active_.empty()) Finish(active_.begin()->first, CURLE_OK, kNetErrShutdown, 0);
  for (const SpareEasy& spare : spare_easy_) curl_easy_cleanup(spare.easy);
  spare_easy_.clear();
  queue_->BindOwner(nullptr);
}

bool CHttpNetwork::RunCommands() {
  std::vector<Deferred> deferred;
  deferred.swap(deferred_);
  for (Deferred& item : deferred) {
    if (item.transfer) {
      Deliver(std::move(item.transfer), CURLE_OK, item.code, item.detail);
    } else if (active_.count(item.cancel_id) != 0) {
      Finish(item.cancel_id, CURLE_OK, kNetErrCancelled, 0);
    }
  }
  bool closing = false;
  std::vector<QueuedCommand> commands = queue_->TakeAll(&closing);
  for (QueuedCommand& command : commands) {
    if (command.transfer) {
      StartTransfer(std::move(command.transfer), closing);
    } else if (active_.count(command.cancel_id) != 0) {
      Finish(command.cancel_id, CURLE_OK, kNetErrCancelled, 0);
    }
  }
  return closing;
}

void CHttpNetwork::OnOwnSend() {
  if (!early_start_) return;
  // One level only: nothing below delivers, so no callback can come back.
  early_start_ = false;
  bool closing = false;
  std::vector<QueuedCommand> commands = queue_->TakeAll(&closing);
  bool started = false;
  for (QueuedCommand& command : commands) {
    if (command.transfer) {
      Deferred item;
      if (TryStart(command.transfer, closing, &item.code, &item.detail)) {
        started = true;
        continue;
      }
      item.transfer = std::move(command.transfer);
      deferred_.push_back(std::move(item));
    } else {
      Deferred item;
      item.cancel_id = command.cancel_id;
      deferred_.push_back(std::move(item));
    }
  }
  if (started) {
    int running = 0;
    curl_multi_perform(multi_.get(), &running);
  }
  early_start_ = true;
}

bool CHttpNetwork::TryStart(std::unique_ptr<CTransfer>& transfer, bool closing, int32_t* code,
                            int32_t* detail) {
  *detail = 0;
  if (closing) {
    *code = kNetErrShutdown;
    return false;
  }
  if (transfer->request()->cancel_requested()) {
    *code = kNetErrCancelled;
    return false;
  }
  SpareEasy spare{nullptr, false};
  if (!spare_easy_.empty()) {
    spare = spare_easy_.back();
    spare_easy_.pop_back();
  }
  CURLcode prepared = transfer->Prepare(spare.easy, spare.fixed_set);
  if (prepared != CURLE_OK) {
    *code = kNetErrSetup;
    *detail = prepared;
    return false;
  }
  CURLMcode added = curl_multi_add_handle(multi_.get(), transfer->easy());
  if (added != CURLM_OK) {
    // A handle the multi did not take never gets a CURLMSG_DONE.
    *code = kNetErrAddHandle;
    *detail = added;
    return false;
  }
  transfer->in_multi = true;
  uint32_t id = transfer->id();
  active_.emplace(id, std::move(transfer));
  return true;
}

void CHttpNetwork::StartTransfer(std::unique_ptr<CTransfer> transfer, bool closing) {
  int32_t code = 0;
  int32_t detail = 0;
  if (!TryStart(transfer, closing, &code, &detail)) {
    Deliver(std::move(transfer), CURLE_OK, code, detail);
  }
}

void CHttpNetwork::CollectFinished() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    // The message is gone once its handle leaves the multi: copy it first.
    CURL* easy = message->easy_handle;
    CURLcode result = message->data.result;
    CTransfer* transfer = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
    if (transfer == nullptr) continue;
    early_start_ = true;
    Finish(transfer->id(), result, 0, 0);
    early_start_ = false;
    // A request the callback sent (or cancelled) goes on the wire now, not
    // after the rest of the batch has been delivered: a flow's next round
    // then overlaps the processing of this round's other replies. Messages
    // still queued stay valid: only removing their own handle ends them, and
    // a transfer cancelled here takes its message with it.
    if (!RunCommands()) {
      int running = 0;
      curl_multi_perform(multi_.get(), &running);
    }
  }
}

void CHttpNetwork::Finish(uint32_t id, CURLcode result, int32_t own_code, int32_t detail) {
  auto it = active_.find(id);
  if (it == active_.end()) return;
  std::unique_ptr<CTransfer> transfer = std::move(it->second);
  active_.erase(it);
  if (transfer->in_multi) {
    curl_multi_remove_handle(multi_.get(), transfer->easy());
    transfer->in_multi = false;
  }
  Deliver(std::move(transfer), result, own_code, detail);
}

void CHttpNetwork::Deliver(std::unique_ptr<CTransfer> transfer, CURLcode result, int32_t own_code,
                           int32_t detail) {
  HttpEvent event{};
  if (own_code != 0) {
    transfer->DescribeFailure(own_code, detail, &event);
  } else {
    transfer->DescribeResult(result, &event);
  }
  CHttpRequest* request = transfer->request();
  request->MarkDelivered();
  if (IHttpTaskCallback* callback = request->callback()) callback->OnEvent(request, &event);
  // The body and the request stay alive until here, even when the callback
  // released the request.
  const bool clean = own_code == 0 && result == CURLE_OK && transfer->is_get();
  KeepSpare(transfer->TakeEasy(), !clean);
  transfer.reset();
}

void CHttpNetwork::KeepSpare(CURL* easy, bool reset) {
  if (easy == nullptr) return;
  if (spare_easy_.size() >= kSpareEasyHandles) {
    curl_easy_cleanup(easy);
    return;
  }
  try {
    if (reset) curl_easy_reset(easy);
    spare_easy_.push_back(SpareEasy{easy, !reset});
  } catch (const std::bad_alloc&) {
    curl_easy_cleanup(easy);
  }
}

}  // namespace netul
