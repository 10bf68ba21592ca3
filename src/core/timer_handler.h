// The base of every piece of periodic or delayed member work that a product's
// timer manager runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace tolvid {

// A handler may be registered with the managers of several products at once
// (the process-wide track and pass-day handlers are), so its fields are
// guarded: any thread may read or set them.
class CTimerHandler {
 public:
  CTimerHandler() = default;
  CTimerHandler(const CTimerHandler&) = delete;
  CTimerHandler& operator=(const CTimerHandler&) = delete;
  virtual ~CTimerHandler();

  // Runs the work on the thread of the product's window, with no lock of the
  // manager held. Non-zero: finished, the manager drops the registration
  // (destroying the handler when owned); 0: stays registered and is re-armed.
  virtual int32_t OnTimer();

  // Whether the manager destroys the handler when it is finished, removed or
  // cleared; otherwise the handler belongs to someone else.
  bool owned() const { return owned_.load() != 0; }
  void set_owned(bool owned) { owned_.store(owned ? 1 : 0); }

  // The product key the manager gives the handler before each run.
  std::u16string product_key() const;
  void set_product_key(const std::u16string& key);

 private:
  std::atomic<int32_t> owned_{0};
  // Guards product_key_; a leaf lock.
  mutable std::mutex key_lock_;
  std::u16string product_key_;
};

}  // namespace tolvid
