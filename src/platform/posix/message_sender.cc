#include "platform/message_sender.h"

#include "platform/window_files.h"

namespace platform {
namespace {

// 0 while the thread handles a message of its own process.
thread_local uint32_t tls_sender_pid = 0;

}  // namespace

uint32_t MessageSenderPid() {
  return tls_sender_pid != 0 ? tls_sender_pid : wnd::WindowFiles::OwnPid();
}

bool MessageFromOwnProcess() { return MessageSenderPid() == wnd::WindowFiles::OwnPid(); }

namespace wnd {

SenderScope::SenderScope(uint32_t pid) : saved_(tls_sender_pid) { tls_sender_pid = pid; }

SenderScope::~SenderScope() { tls_sender_pid = saved_; }

}  // namespace wnd
}  // namespace platform
