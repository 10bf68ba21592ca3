// Standard input (a pipe) has no handle a message wait can take, so a reader
// thread moves its bytes into a buffer and sets an event the main thread
// waits on together with its message queue.
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "child_input.h"
#include "tolvid/platform.h"

namespace childinput {
namespace {

// Shared by the reader thread and the main thread; never destroyed, as the
// reader may still be blocked in ReadFile when the process ends.
struct Input {
  std::mutex mutex;  // guards bytes and ended
  std::condition_variable changed;
  std::string bytes;
  bool ended = false;
  HANDLE ready = nullptr;  // manual-reset: set while bytes or ended
};

DWORD WINAPI ReadStandardInput(void* context) {
  auto* input = static_cast<Input*>(context);
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char chunk[4096];
  for (;;) {
    DWORD got = 0;
    const bool ok = ReadFile(in, chunk, sizeof chunk, &got, nullptr) && got > 0;
    std::lock_guard<std::mutex> lock(input->mutex);
    if (ok) {
      input->bytes.append(chunk, got);
    } else {
      input->ended = true;
    }
    SetEvent(input->ready);
    input->changed.notify_all();
    if (!ok) return 0;
  }
}

Input& TheInput() {
  static Input* input = [] {
    auto* made = new Input;
    made->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE thread = CreateThread(nullptr, 0, &ReadStandardInput, made, 0, nullptr);
    if (made->ready == nullptr || thread == nullptr) {
      made->ended = true;
    } else {
      CloseHandle(thread);
    }
    return made;
  }();
  return *input;
}

}  // namespace

void WaitForInput() {
  Input& input = TheInput();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(input.mutex);
      if (!input.bytes.empty() || input.ended) return;
    }
    const DWORD woke = MsgWaitForMultipleObjects(1, &input.ready, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0 + 1) VekPumpMessages(0);
  }
}

size_t ReadInput(char* buffer, size_t size) {
  Input& input = TheInput();
  std::unique_lock<std::mutex> lock(input.mutex);
  input.changed.wait(lock, [&] { return !input.bytes.empty() || input.ended; });
  const size_t n = std::min(size, input.bytes.size());
  std::memcpy(buffer, input.bytes.data(), n);
  input.bytes.erase(0, n);
  if (input.bytes.empty() && !input.ended) ResetEvent(input.ready);
  return n;
}

}  // namespace childinput
