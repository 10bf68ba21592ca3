// The base of every task class: the state word, the callback and the
// context, with the default operations of IJXTask.
#pragma once

#include <atomic>

#include "net/jx_task.h"

namespace tolvid {

class CJXTaskBaseImpl : public IJXTask {
 public:
  CJXTaskBaseImpl() = default;
  CJXTaskBaseImpl(const CJXTaskBaseImpl&) = delete;
  CJXTaskBaseImpl& operator=(const CJXTaskBaseImpl&) = delete;
  ~CJXTaskBaseImpl() override = default;

  void Init() override {}
  void Uninit() override {}
  void ResetItem() override {}
  // Does nothing; returns 0.
  int32_t Start(const char16_t* product_key, intptr_t param) override;
  // 0 in the base.
  int32_t GetType() override { return 0; }
  int32_t IsRunning() override;
  // A starter may set these while the network thread still reports the
  // previous run of the task, so both are read and written atomically.
  void SetCallback(IJXTaskCallback* callback) override { callback_.store(callback); }
  void SetContext(IJXTaskContext* context) override { context_.store(context); }
  // Does nothing; returns 0.
  int32_t StartEx(const char16_t* product_key, intptr_t param) override;

  // The state word (TaskState), read and written atomically from any thread.
  int32_t State() const { return state_.load(); }
  // Atomically replaces the state word; returns the previous value.
  int32_t SetState(int32_t state) { return state_.exchange(state); }
  // Atomically moves a state other than Running to Running and stores the
  // state it replaced in *previous; false, changing nothing, when Running.
  bool ClaimRunning(int32_t* previous) {
    int32_t seen = state_.load();
    do {
      if (seen == kTaskRunning) return false;
    } while (!state_.compare_exchange_weak(seen, kTaskRunning));
    *previous = seen;
    return true;
  }
  // Replaces the state word only while it still equals `expected`.
  bool ReplaceState(int32_t expected, int32_t state) {
    return state_.compare_exchange_strong(expected, state);
  }

 protected:
  IJXTaskCallback* callback() const { return callback_.load(); }
  IJXTaskContext* context() const { return context_.load(); }

 private:
  std::atomic<int32_t> state_{kTaskIdle};
  std::atomic<IJXTaskCallback*> callback_{nullptr};
  std::atomic<IJXTaskContext*> context_{nullptr};
};

}  // namespace tolvid
