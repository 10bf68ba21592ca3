// The window API of include/tolvid/platform.h over the per-thread message
// queues, the process's window table and the window files of every process.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "platform/message_frame.h"
#include "platform/message_queue.h"
#include "platform/message_sender.h"
#include "platform/text.h"
#include "platform/window_client.h"
#include "platform/window_files.h"
#include "platform/window_table.h"
#include "platform/window_text.h"
#include "tolvid/platform.h"

namespace platform::wnd {
namespace {

// The window if it belongs to the calling thread, else null.
std::shared_ptr<LocalWindow> OwnThreadWindow(VekHwnd hwnd) {
  // The pid test comes first because a forked child's table still holds its parent's windows. The
  // returned pointer keeps the window object alive even if a callback destroys the window.
  if (!WindowFiles::IsOwnHandle(hwnd)) return nullptr;
  std::shared_ptr<LocalWindow> window = WindowTable::Get().Find(hwnd);
  MessageQueue* queue = MessageQueue::ExistingForThisThread();
  if (window == nullptr || queue == nullptr || window->queue.get() != queue) return nullptr;
  return window;
}

// The class name and title of a live window of any process.
bool TextOf(VekHwnd hwnd, WindowText* text) {
  if (hwnd == 0) return false;
  // Own windows must be read from the table, since ReadPeer refuses their handles.
  if (WindowFiles::IsOwnHandle(hwnd)) {
    std::shared_ptr<LocalWindow> window = WindowTable::Get().Find(hwnd);
    if (window == nullptr) return false;
    *text = window->text;
    return true;
  }
  return WindowFiles::ReadPeer(hwnd, text);
}

// Calls visit for every live window of the user, by ascending handle,
// until it returns false. No lock is held during a call.
void ForEachWindow(const std::function<bool(VekHwnd, const WindowText&)>& visit) {
  // Handles and own texts are copied before the first visit, so visit may create or destroy
  // windows. Windows created during the walk are not visited, and an own window destroyed
  // meanwhile is still reported from the copy.
  std::vector<std::pair<VekHwnd, WindowText>> own;
  for (const auto& window : WindowTable::Get().All()) {
    // A forked child's table still holds its parent's windows; their files
    // list them.
    if (WindowFiles::IsOwnHandle(window->handle)) own.emplace_back(window->handle, window->text);
  }
  std::vector<VekHwnd> handles;
  for (VekHwnd handle : WindowFiles::ListHandles()) {
    // Own windows have files too; without this test they would be visited twice.
    if (!WindowFiles::IsOwnHandle(handle)) handles.push_back(handle);
  }
  for (const auto& [handle, text] : own) handles.push_back(handle);
  std::sort(handles.begin(), handles.end());
  for (VekHwnd handle : handles) {
    auto mine =
        std::find_if(own.begin(), own.end(), [&](const auto& e) { return e.first == handle; });
    if (mine != own.end()) {
      if (!visit(handle, mine->second)) return;
      continue;
    }
    WindowText text;
    // A peer that has gone since the listing fails ReadPeer and is passed over; only a false from
    // visit ends the walk.
    if (WindowFiles::ReadPeer(handle, &text) && !visit(handle, text)) return;
  }
}

// The capacity includes the terminator, and longer text is cut: "Hello" with a capacity of 4 gives
// n = min(5, 3) = 3, so "Hel" is stored and 3 returned.
int CopyOut(const std::u16string& text, char16_t* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = u'\0';
  return static_cast<int>(n);
}

// Unpublishes a window of the calling thread after its WM_DESTROY.
void DestroyOwnWindow(const std::shared_ptr<LocalWindow>& window) {
  // Set before the callback, so that a VekDestroyWindow call from inside WM_DESTROY returns 0
  // instead of starting over.
  window->destroying = true;
  SenderScope own(0);
  window->proc(window->handle, VEK_WM_DESTROY, 0, 0, window->user);
  // The window stays in the table during WM_DESTROY, so its procedure can still use the handle.
  // The files go last, because the queue was given their listening descriptor and must be told to
  // drop the window before that closes.
  WindowTable::Get().Remove(window->handle);
  window->queue->RemoveWindow(window->handle);
  window->files.reset();
}

}  // namespace
}  // namespace platform::wnd

using platform::wnd::LocalWindow;
using platform::wnd::MessageQueue;
using platform::wnd::WindowClient;
using platform::wnd::WindowFiles;
using platform::wnd::WindowTable;
using platform::wnd::WindowText;

extern "C" {

// Returns -1 when the thread has no queue and none can be had, otherwise what Pump returns.
int VekPumpMessages(int timeout_ms) {
  std::shared_ptr<MessageQueue> queue = MessageQueue::ForThisThread();
  return queue == nullptr ? -1 : queue->Pump(timeout_ms);
}

int VekMessageFd(void) {
  std::shared_ptr<MessageQueue> queue = MessageQueue::ForThisThread();
  return queue == nullptr ? -1 : queue->fd();
}

// Makes a window owned by the calling thread, whose queue will serve it, and returns 0 on any
// failure. Texts and queue are obtained before a handle is reserved, so those early failures have
// nothing to undo.
VekHwnd VekCreateWindow(const char16_t* class_name, const char16_t* title, VekWndProc proc,
                        void* user) {
  if (class_name == nullptr || title == nullptr || proc == nullptr) return 0;
  auto window = std::make_shared<LocalWindow>();
  if (!platform::wnd::ReadText(class_name, platform::wnd::kMaxClassNameUnits,
                               &window->text.class_name) ||
      !platform::wnd::ReadText(title, platform::wnd::kMaxTitleUnits, &window->text.title)) {
    return 0;
  }
  window->queue = MessageQueue::ForThisThread();
  if (window->queue == nullptr) return 0;
  WindowTable& table = WindowTable::Get();
  VekHwnd handle = table.Reserve();
  if (handle == 0) return 0;
  window->handle = handle;
  window->proc = proc;
  window->user = user;
  window->files = WindowFiles::Create(handle, window->text);
  if (window->files == nullptr || !window->queue->AddWindow(handle, window->files->listen_fd())) {
    // The files are removed before the handle is released, so whoever reserves it next does not
    // meet them.
    window->files.reset();
    table.Unreserve(handle);
    return 0;
  }
  // Installed before WM_CREATE, so the procedure can already use its handle, for instance to set a
  // timer.
  table.Install(window);
  // As on Windows, -1 from WM_CREATE refuses the window.
  platform::wnd::SenderScope own(0);
  if (proc(handle, VEK_WM_CREATE, 0, 0, user) == -1) {
    // The procedure may have destroyed the window itself before returning -1; the flag prevents a
    // second WM_DESTROY.
    if (!window->destroying) platform::wnd::DestroyOwnWindow(window);
    return 0;
  }
  return handle;
}

// Works only on the thread that created the window. Other threads, other processes and repeated
// calls get 0.
int VekDestroyWindow(VekHwnd hwnd) {
  std::shared_ptr<LocalWindow> window = platform::wnd::OwnThreadWindow(hwnd);
  if (window == nullptr || window->destroying) return 0;
  platform::wnd::DestroyOwnWindow(window);
  return 1;
}

int VekIsWindow(VekHwnd hwnd) {
  if (hwnd == 0) return 0;
  if (WindowFiles::IsOwnHandle(hwnd)) return WindowTable::Get().Find(hwnd) != nullptr ? 1 : 0;
  // With a null text only the lock on the description is tested, not its contents. Files of a dead
  // owner may be removed on the way.
  return WindowFiles::ReadPeer(hwnd, nullptr) ? 1 : 0;
}

// A null class name or title matches anything, and case is ignored. The walk goes by ascending
// handle, so among several matches the lowest handle wins; 0 means none.
VekHwnd VekFindWindow(const char16_t* class_name, const char16_t* title) {
  std::u16string wanted_class, wanted_title;
  if (class_name != nullptr &&
      !platform::wnd::ReadText(class_name, platform::wnd::kMaxClassNameUnits, &wanted_class)) {
    return 0;
  }
  if (title != nullptr &&
      !platform::wnd::ReadText(title, platform::wnd::kMaxTitleUnits, &wanted_title)) {
    return 0;
  }
  VekHwnd found = 0;
  platform::wnd::ForEachWindow([&](VekHwnd handle, const WindowText& text) {
    if ((class_name == nullptr || platform::EqualsNoCase(text.class_name, wanted_class)) &&
        (title == nullptr || platform::EqualsNoCase(text.title, wanted_title))) {
      found = handle;
      return false;
    }
    return true;
  });
  return found;
}

// Returns 1 even when fn ends the walk early by returning 0; only a null fn gives 0.
int VekEnumWindows(int (*fn)(VekHwnd hwnd, void* context), void* context) {
  if (fn == nullptr) return 0;
  platform::wnd::ForEachWindow(
      [&](VekHwnd handle, const WindowText&) { return fn(handle, context) != 0; });
  return 1;
}

// A result of 0 can mean a failure or an empty name; on failure the buffer is left untouched.
int VekGetClassName(VekHwnd hwnd, char16_t* buffer, int capacity) {
  WindowText text;
  if (buffer == nullptr || capacity <= 0 || !platform::wnd::TextOf(hwnd, &text)) return 0;
  return platform::wnd::CopyOut(text.class_name, buffer, capacity);
}

int VekGetWindowText(VekHwnd hwnd, char16_t* buffer, int capacity) {
  WindowText text;
  if (buffer == nullptr || capacity <= 0 || !platform::wnd::TextOf(hwnd, &text)) return 0;
  return platform::wnd::CopyOut(text.title, buffer, capacity);
}

// A window of the calling thread is called directly, while one of another thread or process is
// reached through its socket. The size limit is tested first for both, so a payload does not
// depend on where the window lives.
int VekSendCopyData(VekHwnd hwnd, VekHwnd from, uintptr_t code, const void* data, uint32_t size,
                    uint32_t timeout_ms, intptr_t* result) {
  if (hwnd == 0 || size > platform::wnd::kMaxFramePayload || (size > 0 && data == nullptr)) {
    return 0;
  }
  if (WindowFiles::IsOwnHandle(hwnd)) {
    std::shared_ptr<LocalWindow> window = WindowTable::Get().Find(hwnd);
    if (window == nullptr) return 0;
    if (window->queue.get() == MessageQueue::ExistingForThisThread()) {
      // On this path the procedure sees the caller's own buffer, and timeout_ms has no effect
      // because the call runs to its end.
      VekCopyData copy{code, size, size > 0 ? data : nullptr};
      platform::wnd::SenderScope own(0);
      intptr_t value = window->proc(hwnd, VEK_WM_COPYDATA, from, reinterpret_cast<intptr_t>(&copy),
                                    window->user);
      if (result != nullptr) *result = value;
      return 1;
    }
  }
  // Also reached for own windows of other threads, so their procedures run on the thread that owns
  // them.
  return WindowClient::ForThisThread().Send(hwnd, from, code, data, size, timeout_ms, result) ? 1
                                                                                              : 0;
}

int VekPostMessage(VekHwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  // WM_COPYDATA carries a pointer and can only be sent.
  if (hwnd == 0 || msg == VEK_WM_COPYDATA) return 0;
  // Any window of this process gets the message straight into its queue, whichever thread owns it.
  // Either way a 1 says that the message was handed over, not that it was handled.
  if (WindowFiles::IsOwnHandle(hwnd)) {
    std::shared_ptr<LocalWindow> window = WindowTable::Get().Find(hwnd);
    return window != nullptr && window->queue->Post(hwnd, msg, wparam, lparam) ? 1 : 0;
  }
  return WindowClient::ForThisThread().Post(hwnd, msg, wparam, lparam) ? 1 : 0;
}

// Limited to windows of the calling thread, so a queue's timers are changed here only by the
// thread it belongs to.
int VekSetTimer(VekHwnd hwnd, uintptr_t id, uint32_t period_ms) {
  std::shared_ptr<LocalWindow> window = platform::wnd::OwnThreadWindow(hwnd);
  if (window == nullptr) return 0;
  window->queue->SetTimer(hwnd, id, period_ms);
  return 1;
}

int VekKillTimer(VekHwnd hwnd, uintptr_t id) {
  std::shared_ptr<LocalWindow> window = platform::wnd::OwnThreadWindow(hwnd);
  // A foreign window and a KillTimer that reports false both give 0.
  return window != nullptr && window->queue->KillTimer(hwnd, id) ? 1 : 0;
}

}  // extern "C"
