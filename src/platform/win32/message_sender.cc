// The sender of the message being handled. Windows tells a window procedure
// nothing about the process that posted or sent a message, so the window
// layer marks what it knows: its own process's posts and direct calls, the
// process of the sender window of a WM_COPYDATA, and "unknown" (reported as
// process 0, never this process) for the rest.
#include "platform/message_sender.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {
namespace {

// 0 while the thread handles a message of its own process.
win32::ThreadSlot& SenderSlot() {
  static win32::ThreadSlot* slot = new win32::ThreadSlot();
  return *slot;
}

}  // namespace

uint32_t MessageSenderPid() {
  const uint32_t pid = static_cast<uint32_t>(SenderSlot().get());
  if (pid == 0) return GetCurrentProcessId();
  return pid == wnd::kUnknownSenderPid ? 0 : pid;
}

bool MessageFromOwnProcess() { return MessageSenderPid() == GetCurrentProcessId(); }

namespace wnd {

SenderScope::SenderScope(uint32_t pid) : saved_(static_cast<uint32_t>(SenderSlot().get())) {
  SenderSlot().set(pid);
}

SenderScope::~SenderScope() { SenderSlot().set(saved_); }

}  // namespace wnd
}  // namespace platform
