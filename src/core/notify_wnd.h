// The hidden window of a product's experience-login instance: the channel to
// the product's client windows in other processes. Clients send requests to
// it with WM_COPYDATA; it keeps the list of client windows and broadcasts
// every result to them; its window timer and the tick-now message drive the
// instance's timer manager.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/locks.h"
#include "tolvid/platform.h"

namespace tolvid {

class CNotifyWnd {
 public:
  // The window class of the instance windows.
  static constexpr char16_t kClassName[] = u"JxVekExpLoginWnd";
  // Class and title format of client windows (both compared ignoring case).
  static constexpr char16_t kClientClassName[] = u"JxVekExpClient";
  static constexpr char16_t kClientTitlePrefix[] = u"JxVekExpClient_";
  // Posted to run due timer work at once.
  static constexpr uint32_t kMsgTickNow = VEK_WM_USER + 67;  // 1091
  // The window timer that ticks the timer manager while a user is signed in.
  static constexpr uintptr_t kTimerId = 1000;
  static constexpr uint32_t kTimerPeriodMs = 10000;
  // How long a broadcast waits for each client.
  static constexpr uint32_t kSendTimeoutMs = 1500;
  // Requests a thread serves inside one another (a handler that sends, and
  // while it waits serves the next request that arrives) before it refuses.
  static constexpr int kMaxNestedRequests = 8;

  CNotifyWnd() = default;
  CNotifyWnd(const CNotifyWnd&) = delete;
  CNotifyWnd& operator=(const CNotifyWnd&) = delete;
  // Destroys the window when it still exists.
  ~CNotifyWnd();

  // Sets the product key; before Create.
  void SetProductKey(const std::u16string& product_key);

  // The object that owns this window; every message is handled while a
  // reference to it is held, so the owner cannot be destroyed under a
  // running window procedure. Before Create.
  void SetKeepAlive(std::weak_ptr<void> owner);

  // Creates the window on the calling thread, which must pump its messages;
  // publishes its handle as the product's "msg_handle". Returns the handle,
  // or 0 on failure (also when it already exists: the existing handle).
  VekHwnd Create();

  // Destroys the window (no effect when it does not exist). On a thread other
  // than the window's, the window is detached from this object, the call
  // waits until the window's thread has left every message it was handling
  // for this object, and the window closes itself on its own thread. After
  // the call no thread runs inside this object for the window.
  void Destroy();

  // The window handle, or 0.
  VekHwnd hwnd() const { return hwnd_.load(); }

  // Sets "msg_handle" to the handle when the window exists, then rebuilds the
  // client list from every top-level client window of the product.
  void Publish();

  // Appends a live window to the client list (no duplicates); ignores null
  // handles, handles that are not windows and instance windows (class
  // kClassName, this one included).
  void AddClient(VekHwnd window);

  // Removes a handle from the client list; ignores 0.
  void RemoveClient(VekHwnd window);

  // Sends (code, record, size) to every client, waiting at most
  // kSendTimeoutMs for each, then drops clients that are no longer windows.
  // Any thread; the list lock is never held while sending. Returns 1.
  int32_t Broadcast(uint32_t code, const void* record, uint32_t size);

  // Starts or stops the window timer of kTimerId; from any thread (another
  // thread's request is carried out by the window's thread). 1 when done or
  // handed over.
  int32_t StartTimer();
  int32_t StopTimer();

  // Posts the tick-now message; 1 when posted.
  int32_t PostTickNow();

  // Whether the window timer of kTimerId runs (as last started or stopped on
  // the window's thread).
  bool timer_running() const { return timer_running_.load(); }

  // A copy of the client list, in the order the clients were added.
  std::vector<VekHwnd> Clients() const;

  // 1 when `window` is a client window of `product_key` (class and title).
  static bool IsClientWindow(VekHwnd window, const std::u16string& product_key);

 private:
  // The link between the platform's window and this object; outlives the
  // object when the window is closed from another thread.
  struct Link;

  static intptr_t WndProc(VekHwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam,
                          void* user);
  intptr_t OnMessage(VekHwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam);
  void OnRequest(VekHwnd sender, const VekCopyData& data);
  void Tick();
  bool OnWindowThread() const;

  std::atomic<VekHwnd> hwnd_{0};
  std::atomic<bool> timer_running_{false};
  Link* link_ = nullptr;
  std::weak_ptr<void> keep_alive_;
  std::thread::id owner_thread_;
  std::vector<VekHwnd> clients_;
  // Guards clients_; a leaf of the library's lock order (see
  // instance/vek_exp_login_proxy.h), never held while sending.
  mutable util::CCriLock lock_;
  std::u16string product_key_;
};

}  // namespace tolvid
