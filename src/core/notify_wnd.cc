#include "core/notify_wnd.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "core/exp_login_instance.h"
#include "core/timer_handlers.h"
#include "platform/message_sender.h"
#include "platform/text.h"
#include "support/share_data.h"

namespace tolvid {

namespace {

// Private messages of the window, posted by other threads.
constexpr uint32_t kMsgStartTimer = VEK_WM_USER + 68;
constexpr uint32_t kMsgStopTimer = VEK_WM_USER + 69;
constexpr uint32_t kMsgClose = VEK_WM_USER + 70;

// Longest class name or title compared; longer ones never match.
constexpr int kNameCapacity = 256;

// Requests the calling thread is serving right now, one inside another.
thread_local int tls_request_depth = 0;

// Messages that only this process sends to its own windows: creation and
// destruction, and the timer requests and close request of other threads.
bool IsPrivateMessage(uint32_t msg) {
  return msg == VEK_WM_CREATE || msg == VEK_WM_DESTROY || msg == kMsgStartTimer ||
         msg == kMsgStopTimer || msg == kMsgClose;
}

// Copies a fixed-layout request out of the message; false when the record is
// shorter than `needed` bytes. Bytes of `out` past the record stay zero.
template <class T>
bool ReadRecord(const VekCopyData& data, uint32_t needed, T* out) {
  std::memset(out, 0, sizeof(T));
  if (data.data == nullptr || data.size < needed) return false;
  std::memcpy(out, data.data, std::min<size_t>(data.size, sizeof(T)));
  return true;
}

// The text of a wide array that starts `offset` bytes into the record and
// holds at most `max_units` code units (up to the first NUL, or to the end of
// the record or array).
std::u16string ReadText(const VekCopyData& data, uint32_t offset, size_t max_units) {
  if (data.data == nullptr || data.size <= offset) return {};
  const size_t units = std::min<size_t>((data.size - offset) / 2, max_units);
  std::u16string text(units, u'\0');
  std::memcpy(text.data(), static_cast<const uint8_t*>(data.data) + offset, units * 2);
  size_t length = 0;
  while (length < units && text[length] != u'\0') ++length;
  text.resize(length);
  return text;
}

// 1 when `window` is a notification window of an instance (its class).
bool IsInstanceWindow(VekHwnd window) {
  char16_t name[kNameCapacity];
  const int length = VekGetClassName(window, name, kNameCapacity);
  return length > 0 &&
         platform::EqualsNoCase(std::u16string_view(name, length), CNotifyWnd::kClassName);
}

}  // namespace

struct CNotifyWnd::Link {
  // Guards every field; a leaf lock, never held while a message is handled.
  std::mutex lock;
  std::condition_variable idle;
  CNotifyWnd* owner = nullptr;
  std::weak_ptr<void> keep_alive;
  bool has_keep_alive = false;
  // Messages of the window's thread being handled for the owner right now.
  int in_calls = 0;
  // Set on the window's thread just before it destroys the window, so that
  // only the real WM_DESTROY frees the link, not one posted by anyone.
  bool closing = false;
  // The real WM_DESTROY came while frames further up the stack still use
  // the link: the last of them frees it.
  bool free_when_idle = false;
};

CNotifyWnd::~CNotifyWnd() { Destroy(); }

void CNotifyWnd::SetProductKey(const std::u16string& product_key) { product_key_ = product_key; }

void CNotifyWnd::SetKeepAlive(std::weak_ptr<void> owner) { keep_alive_ = std::move(owner); }

bool CNotifyWnd::OnWindowThread() const { return std::this_thread::get_id() == owner_thread_; }

VekHwnd CNotifyWnd::Create() {
  if (hwnd_.load() != 0) return hwnd_.load();
  auto* link = new Link;
  link->owner = this;
  link->keep_alive = keep_alive_;
  link->has_keep_alive = !keep_alive_.expired();
  link_ = link;
  owner_thread_ = std::this_thread::get_id();
  // WM_CREATE, delivered inside the call, records the handle and publishes it.
  const VekHwnd hwnd = VekCreateWindow(kClassName, u"", &CNotifyWnd::WndProc, link);
  if (hwnd == 0) {
    link_ = nullptr;
    delete link;
    hwnd_.store(0);
    return 0;
  }
  hwnd_.store(hwnd);
  return hwnd;
}

void CNotifyWnd::Destroy() {
  const VekHwnd hwnd = hwnd_.exchange(0);
  Link* link = link_;
  link_ = nullptr;
  timer_running_.store(false);
  if (hwnd == 0 || link == nullptr) return;
  // A detached window ignores every message; its WM_DESTROY frees the link.
  if (OnWindowThread()) {
    {
      std::lock_guard<std::mutex> hold(link->lock);
      link->owner = nullptr;
      link->closing = true;
    }
    VekDestroyWindow(hwnd);
    return;
  }
  {
    std::unique_lock<std::mutex> hold(link->lock);
    link->owner = nullptr;
    link->idle.wait(hold, [link] { return link->in_calls == 0; });
  }
  // Another thread's window cannot be destroyed from here: it destroys
  // itself on its own thread. The link is not touched after the post.
  VekPostMessage(hwnd, kMsgClose, 0, 0);
}

intptr_t CNotifyWnd::WndProc(VekHwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam,
                             void* user) {
  auto* link = static_cast<Link*>(user);
  if (link == nullptr) return 0;
  if (IsPrivateMessage(msg) && !platform::MessageFromOwnProcess()) return 0;
  CNotifyWnd* self = nullptr;
  std::shared_ptr<void> keep;
  bool free_link = false;
  {
    std::lock_guard<std::mutex> hold(link->lock);
    self = link->owner;
    if (self != nullptr && link->has_keep_alive) {
      keep = link->keep_alive.lock();
      // The owner is being destroyed: the window is as good as detached.
      if (keep == nullptr) self = nullptr;
    }
    if (self != nullptr) {
      ++link->in_calls;
    } else if (msg == VEK_WM_DESTROY && link->closing) {
      if (link->in_calls == 0) {
        free_link = true;
      } else {
        link->free_when_idle = true;
      }
    }
  }
  if (free_link) {
    delete link;
    return 0;
  }
  if (self == nullptr) {
    if (msg == kMsgClose) {
      {
        std::lock_guard<std::mutex> hold(link->lock);
        link->closing = true;
      }
      VekDestroyWindow(hwnd);  // frees the link
    }
    return 0;
  }
  const intptr_t result = self->OnMessage(hwnd, msg, wparam, lparam);
  {
    std::lock_guard<std::mutex> hold(link->lock);
    --link->in_calls;
    free_link = link->in_calls == 0 && link->free_when_idle;
    link->idle.notify_all();
  }
  if (free_link) delete link;
  return result;
}

intptr_t CNotifyWnd::OnMessage(VekHwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case VEK_WM_CREATE:
      // The platform has no message filter to relax: every window of the
      // user may send to this one already.
      hwnd_.store(hwnd);
      SetIntProperty(product_key_, u"msg_handle", static_cast<int32_t>(hwnd));
      return 0;
    case VEK_WM_COPYDATA: {
      // Each nested request takes stack; beyond the bound the request is
      // refused (the sender gets 0, as for every request).
      if (lparam == 0 || tls_request_depth >= kMaxNestedRequests) return 0;
      ++tls_request_depth;
      OnRequest(static_cast<VekHwnd>(wparam), *reinterpret_cast<VekCopyData*>(lparam));
      --tls_request_depth;
      return 0;
    }
    case VEK_WM_TIMER:
    case kMsgTickNow:
      Tick();
      return 0;
    case kMsgStartTimer:
      if (VekSetTimer(hwnd, kTimerId, kTimerPeriodMs) != 0) timer_running_.store(true);
      return 0;
    case kMsgStopTimer:
      VekKillTimer(hwnd, kTimerId);
      timer_running_.store(false);
      return 0;
    default:
      return 0;
  }
}

void CNotifyWnd::Tick() {
  if (std::shared_ptr<IExpLoginInstance> instance = ExpLoginInstances().Find(product_key_)) {
    instance->TickTimers();
  }
}

void CNotifyWnd::OnRequest(VekHwnd sender, const VekCopyData& data) {
  if (sender != 0) AddClient(sender);
  const std::shared_ptr<IExpLoginInstance> instance = ExpLoginInstances().Find(product_key_);
  // Codes are 32-bit; a wider one is no request.
  if (instance == nullptr || data.code > UINT32_MAX) return;

  switch (static_cast<uint32_t>(data.code)) {
    case kReqAddClient:
    case kReqRemoveClient: {
      // At least the whole record; trailing bytes are ignored.
      ClientWindowRequest req;
      if (!ReadRecord(data, sizeof(req), &req)) return;
      if (data.code == kReqAddClient) {
        AddClient(req.window);
      } else {
        RemoveClient(req.window);
      }
      return;
    }
    case kReqAddExp: {
      AddExpRequest req;
      if (!ReadRecord(data, sizeof(req), &req)) return;
      instance->AddExp(req.task_id, req.amount, req.option);
      return;
    }
    case kReqGetPrivilege: {
      GetPrivilegeRequest req;
      if (!ReadRecord(data, sizeof(req), &req)) return;
      instance->GetPrivilege(req.privilege_id, req.first, req.second);
      return;
    }
    case kReqUsePrivilege: {
      UsePrivilegeRequest req;
      if (!ReadRecord(data, sizeof(req), &req)) return;
      instance->UsePrivilege(req.privilege_id, req.argument, req.reserved);
      return;
    }
    case kReqGetProfile: {
      // The name needs at least one code unit after the size field.
      if (data.size < offsetof(GetProfileRequest, name) + 2) return;
      const std::u16string name = ReadText(data, offsetof(GetProfileRequest, name), 128);
      instance->GetProfile(name.c_str());
      return;
    }
    case kReqSetProfile: {
      if (data.size < offsetof(SetProfileRequest, value) + 2) return;
      const std::u16string name = ReadText(data, offsetof(SetProfileRequest, name), 128);
      const std::u16string value = ReadText(data, offsetof(SetProfileRequest, value), 256);
      instance->SetProfile(name.c_str(), value.c_str());
      return;
    }
    case kReqRefreshScore:
      instance->RefreshScore();
      return;
    case kReqEcho:
      Broadcast(kNotifyEcho, nullptr, 0);
      return;
    case kReqTextAward: {
      if (data.size < 2) return;
      // The text is short ("level|amount|tip"); longer texts are cut.
      const std::u16string text = ReadText(data, 0, 1024);
      CTimerHandlerFactory* factory = TimerHandlerFactory().Get();
      CTimerHandler* handler = factory != nullptr ? factory->NewAddExpFromText(text) : nullptr;
      if (handler == nullptr) return;
      handler->set_owned(true);
      instance->AddTimerHandler(6, 5, handler);
      return;
    }
    case kReqMessageBridge: {
      MessageBridgeRecord req;
      if (!ReadRecord(data, sizeof(req), &req)) return;
      CTimerHandlerFactory* factory = TimerHandlerFactory().Get();
      CTimerHandler* handler = factory != nullptr ? factory->NewMsgBridge(req) : nullptr;
      if (handler == nullptr) return;
      if (instance->AddTimerHandler(0, req.interval, handler) != 0 && req.interval <= 2) {
        PostTickNow();
      }
      return;
    }
    case kReqDirectAward: {
      DirectAwardRequest req;
      if (!ReadRecord(data, sizeof(req), &req)) return;
      CTimerHandlerFactory* factory = TimerHandlerFactory().Get();
      CTimerHandler* handler =
          factory != nullptr ? factory->NewAddExp(0, req.amount, req.kind, true) : nullptr;
      if (handler == nullptr) return;
      handler->set_owned(true);
      if (instance->AddTimerHandler(6, 0, handler) != 0) PostTickNow();
      return;
    }
    case kReqRecheckCatalogue:
      instance->RecheckCatalogue();
      return;
    default:
      return;
  }
}

bool CNotifyWnd::IsClientWindow(VekHwnd window, const std::u16string& product_key) {
  char16_t name[kNameCapacity];
  const int class_len = VekGetClassName(window, name, kNameCapacity);
  if (class_len <= 0 || class_len >= kNameCapacity - 1) return false;
  if (!platform::EqualsNoCase(std::u16string_view(name, class_len), kClientClassName)) {
    return false;
  }
  const int title_len = VekGetWindowText(window, name, kNameCapacity);
  if (title_len <= 0 || title_len >= kNameCapacity - 1) return false;
  const std::u16string expected = std::u16string(kClientTitlePrefix) + product_key;
  return platform::EqualsNoCase(std::u16string_view(name, title_len), expected);
}

void CNotifyWnd::Publish() {
  const VekHwnd hwnd = hwnd_.load();
  if (hwnd != 0) SetIntProperty(product_key_, u"msg_handle", static_cast<int32_t>(hwnd));

  struct Search {
    const std::u16string* key;
    std::vector<VekHwnd> found;
  } search{&product_key_, {}};
  VekEnumWindows(
      [](VekHwnd window, void* context) -> int {
        auto* s = static_cast<Search*>(context);
        if (IsClientWindow(window, *s->key) &&
            std::find(s->found.begin(), s->found.end(), window) == s->found.end()) {
          s->found.push_back(window);
        }
        return 1;
      },
      &search);
  std::lock_guard<util::CCriLock> guard(lock_);
  clients_ = std::move(search.found);
}

void CNotifyWnd::AddClient(VekHwnd window) {
  // An instance window (this one or another product's) would take the
  // broadcasts for requests, and an echo or a message bridge would then be
  // answered without end; such windows are never clients.
  if (window == 0 || window == hwnd_.load()) return;
  {
    std::lock_guard<util::CCriLock> guard(lock_);
    if (std::find(clients_.begin(), clients_.end(), window) != clients_.end()) return;
  }
  if (VekIsWindow(window) == 0 || IsInstanceWindow(window)) return;
  std::lock_guard<util::CCriLock> guard(lock_);
  if (std::find(clients_.begin(), clients_.end(), window) == clients_.end()) {
    clients_.push_back(window);
  }
}

void CNotifyWnd::RemoveClient(VekHwnd window) {
  if (window == 0) return;
  std::lock_guard<util::CCriLock> guard(lock_);
  clients_.erase(std::remove(clients_.begin(), clients_.end(), window), clients_.end());
}

int32_t CNotifyWnd::Broadcast(uint32_t code, const void* record, uint32_t size) {
  const std::vector<VekHwnd> targets = Clients();
  bool dead_seen = false;
  for (VekHwnd target : targets) {
    // The send itself tells a live window from a dead one; only a failed
    // send costs the extra window check.
    if (VekSendCopyData(target, 0, code, record, size, kSendTimeoutMs, nullptr) == 0 &&
        VekIsWindow(target) == 0) {
      dead_seen = true;
    }
  }
  if (dead_seen) {
    std::lock_guard<util::CCriLock> guard(lock_);
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                  [](VekHwnd h) { return VekIsWindow(h) == 0; }),
                   clients_.end());
  }
  return 1;
}

int32_t CNotifyWnd::StartTimer() {
  const VekHwnd hwnd = hwnd_.load();
  if (hwnd == 0) return 0;
  if (OnWindowThread()) {
    const int32_t done = VekSetTimer(hwnd, kTimerId, kTimerPeriodMs);
    if (done != 0) timer_running_.store(true);
    return done;
  }
  return VekPostMessage(hwnd, kMsgStartTimer, 0, 0);
}

int32_t CNotifyWnd::StopTimer() {
  const VekHwnd hwnd = hwnd_.load();
  if (hwnd == 0) return 0;
  if (OnWindowThread()) {
    VekKillTimer(hwnd, kTimerId);
    timer_running_.store(false);
    return 1;
  }
  return VekPostMessage(hwnd, kMsgStopTimer, 0, 0);
}

int32_t CNotifyWnd::PostTickNow() {
  const VekHwnd hwnd = hwnd_.load();
  return hwnd != 0 ? VekPostMessage(hwnd, kMsgTickNow, 0, 0) : 0;
}

std::vector<VekHwnd> CNotifyWnd::Clients() const {
  std::lock_guard<util::CCriLock> guard(lock_);
  return clients_;
}

}  // namespace tolvid
