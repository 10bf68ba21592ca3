// A client window of "tolv" on a pumping thread of its own that counts the
// notifications it receives, by code and by their first field after the
// size (the task id of a 794), and lets other threads wait for a count.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tolvid/platform.h"
#include "tolvid/records.h"

namespace reltest {

class CountingWindow {
 public:
  CountingWindow() {
    thread_ = std::thread([this] {
      const VekHwnd hwnd = VekCreateWindow(u"JxVekExpClient", u"JxVekExpClient_tolv", &Proc, this);
      {
        std::lock_guard<std::mutex> hold(lock_);
        hwnd_ = hwnd;
      }
      changed_.notify_all();
      while (!stop_.load()) VekPumpMessages(20);
      if (hwnd != 0) VekDestroyWindow(hwnd);
    });
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return hwnd_ != ~0u; });
  }
  ~CountingWindow() {
    stop_.store(true);
    thread_.join();
  }
  CountingWindow(const CountingWindow&) = delete;
  CountingWindow& operator=(const CountingWindow&) = delete;

  bool ok() const { return hwnd_ != 0 && hwnd_ != ~0u; }

  size_t Count(uint32_t code) {
    std::lock_guard<std::mutex> hold(lock_);
    return counts_[code];
  }

  // Records of `code` per first field (task or privilege id).
  std::map<int32_t, int> ById(uint32_t code) {
    std::lock_guard<std::mutex> hold(lock_);
    return by_id_[code];
  }

  // The last record of `code` (empty when none came).
  std::vector<uint8_t> Last(uint32_t code) {
    std::lock_guard<std::mutex> hold(lock_);
    return last_[code];
  }

  // Pumps the calling thread (the instance's window thread) until `count`
  // records of `code` came, at most `limit`; whether they did.
  bool PumpUntil(uint32_t code, size_t count, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Count(code) < count) {
      if (std::chrono::steady_clock::now() >= end) return false;
      VekPumpMessages(10);
    }
    return true;
  }

  // 794 records whose result is not 1.
  int failed_awards() {
    std::lock_guard<std::mutex> hold(lock_);
    return failed_awards_;
  }

  // Waits until `done(count of code)` holds, at most `limit`; whether it did.
  template <class Done>
  bool WaitCount(uint32_t code, Done done, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, [&] { return done(counts_[code]); });
  }

 private:
  static intptr_t Proc(VekHwnd, uint32_t msg, uintptr_t, intptr_t lparam, void* user) {
    if (msg != VEK_WM_COPYDATA || lparam == 0) return 0;
    auto* self = static_cast<CountingWindow*>(user);
    const auto* data = reinterpret_cast<const VekCopyData*>(lparam);
    const auto code = static_cast<uint32_t>(data->code);
    int32_t fields[3] = {0, 0, 0};
    if (data->data != nullptr) {
      std::memcpy(fields, data->data, std::min<size_t>(data->size, sizeof(fields)));
    }
    {
      std::lock_guard<std::mutex> hold(self->lock_);
      ++self->counts_[code];
      ++self->by_id_[code][fields[1]];
      const auto* bytes = static_cast<const uint8_t*>(data->data);
      self->last_[code].assign(bytes, bytes + (bytes == nullptr ? 0 : data->size));
      if (code == tolvid::kNotifyAwardResult && fields[2] != 1) ++self->failed_awards_;
    }
    self->changed_.notify_all();
    return 1;
  }

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  VekHwnd hwnd_ = ~0u;
  std::map<uint32_t, size_t> counts_;
  std::map<uint32_t, std::map<int32_t, int>> by_id_;
  std::map<uint32_t, std::vector<uint8_t>> last_;
  int failed_awards_ = 0;
};

}  // namespace reltest
