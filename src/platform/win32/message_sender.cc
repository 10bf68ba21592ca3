// The sender of the message being handled. Windows tells a window procedure
// nothing about the process that posted or sent a message, so the window
// layer marks what it knows: its own process's posts and direct calls, the
// process of the sender window of a WM_COPYDATA, and "unknown" (reported as
// process 0, never this process) for the rest.
#include "platform/message_sender.h"

#include <windows.h>

namespace platform {
namespace {

// 0 while the thread handles a message of its own process.
thread_local uint32_t tls_sender_pid = 0;

}  // namespace

uint32_t MessageSenderPid() {
  if (tls_sender_pid == 0) return GetCurrentProcessId();
  return tls_sender_pid == wnd::kUnknownSenderPid ? 0 : tls_sender_pid;
}

bool MessageFromOwnProcess() { return MessageSenderPid() == GetCurrentProcessId(); }

namespace wnd {

SenderScope::SenderScope(uint32_t pid) : saved_(tls_sender_pid) { tls_sender_pid = pid; }

SenderScope::~SenderScope() { tls_sender_pid = saved_; }

}  // namespace wnd
}  // namespace platform
