// A client window of "tolv" on a pumping thread of its own, recording every
// notification the product's instance broadcasts to it.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tolvid/platform.h"

namespace nettest {

struct Received {
  uint32_t code = 0;
  std::vector<uint8_t> bytes;

  template <class Record>
  Record As() const {
    Record record{};
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof(record)));
    return record;
  }
};

// A client window of the product on its own pumping thread.
class ClientWindow {
 public:
  ClientWindow() {
    thread_ = std::thread([this] {
      VekHwnd hwnd = VekCreateWindow(u"JxVekExpClient", u"JxVekExpClient_tolv", &Proc, this);
      {
        std::lock_guard<std::mutex> hold(lock_);
        hwnd_ = hwnd;
        changed_.notify_all();
      }
      while (!stop_.load()) VekPumpMessages(20);
      if (hwnd != 0) VekDestroyWindow(hwnd);
    });
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return hwnd_ != ~0u; });
  }
  ~ClientWindow() {
    stop_.store(true);
    thread_.join();
  }
  bool ok() const { return hwnd_ != 0 && hwnd_ != ~0u; }
  VekHwnd hwnd() const { return hwnd_; }

  // The count-th message of `code`, waiting up to 20 s while the calling
  // thread pumps its own messages (the instance's window lives there).
  bool WaitFor(uint32_t code, size_t count, Received* out) {
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        size_t seen = 0;
        for (const Received& r : received_) {
          if (r.code == code && ++seen == count) {
            *out = r;
            return true;
          }
        }
      }
      VekPumpMessages(20);
    }
    return false;
  }

  // Every message of `code` received so far.
  std::vector<Received> All(uint32_t code) {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<Received> out;
    for (const Received& r : received_) {
      if (r.code == code) out.push_back(r);
    }
    return out;
  }

 private:
  static intptr_t Proc(VekHwnd, uint32_t msg, uintptr_t, intptr_t lparam, void* user) {
    if (msg != VEK_WM_COPYDATA) return 0;
    auto* self = static_cast<ClientWindow*>(user);
    const auto* data = reinterpret_cast<const VekCopyData*>(lparam);
    const auto* bytes = static_cast<const uint8_t*>(data->data);
    std::lock_guard<std::mutex> hold(self->lock_);
    self->received_.push_back(
        {static_cast<uint32_t>(data->code), std::vector<uint8_t>(bytes, bytes + data->size)});
    return 1;
  }

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  VekHwnd hwnd_ = ~0u;
  std::vector<Received> received_;
};

}  // namespace nettest
