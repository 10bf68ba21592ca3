// A timer-handler factory for the core tests: it records what the instance
// and its window ask it to make and hands out handlers that record their runs
// (thread and product key). The real handlers are built with the timer-work
// subsystem; this one shows what gets registered, when and where it runs.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/timer_handlers.h"

namespace coretest {

struct MadeHandler {
  std::string kind;  // "AddExp", "AddExpFromText", "DelayAddExp", ...
  std::vector<int64_t> args;
  std::u16string text;
};

struct HandlerRun {
  std::string kind;
  std::thread::id thread;
  std::u16string product_key;
};

class RecordingFactory : public tolvid::CTimerHandlerFactory {
 public:
  // Installs the process's factory (once per test process).
  static RecordingFactory& Install() {
    static RecordingFactory factory;
    tolvid::TimerHandlerFactory().Install(
        []() -> tolvid::CTimerHandlerFactory* { return &factory; });
    return factory;
  }

  std::vector<MadeHandler> made() {
    std::lock_guard<std::mutex> guard(lock_);
    return made_;
  }
  std::vector<HandlerRun> runs() {
    std::lock_guard<std::mutex> guard(lock_);
    return runs_;
  }
  void Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    made_.clear();
    runs_.clear();
    hook_ = nullptr;
  }
  size_t run_count() {
    std::lock_guard<std::mutex> guard(lock_);
    return runs_.size();
  }
  // Handlers whose OnTimer runs right now, on any thread.
  int inside() const { return inside_.load(); }
  // Called inside every handler's OnTimer, with no lock held.
  void SetRunHook(std::function<void(const std::u16string& product_key)> hook) {
    std::lock_guard<std::mutex> guard(lock_);
    hook_ = std::move(hook);
  }

  tolvid::CTimerHandler* NewAddExp(int32_t task_id, int32_t amount, int32_t kind,
                                   bool tip) override {
    return Make("AddExp", {task_id, amount, kind, tip ? 1 : 0});
  }
  tolvid::CTimerHandler* NewAddExpFromText(std::u16string_view text) override {
    return Make("AddExpFromText", {}, std::u16string(text));
  }
  tolvid::CTimerHandler* NewDelayAddExp(int32_t task_id, int32_t reply_code, uint32_t reply_window,
                                        int32_t result) override {
    return Make("DelayAddExp", {task_id, reply_code, reply_window, result});
  }
  tolvid::CTimerHandler* NewLocalGetPriv(int32_t privilege_id) override {
    return Make("LocalGetPriv", {privilege_id});
  }
  tolvid::CTimerHandler* NewMsgBridge(const tolvid::MessageBridgeRecord& record) override {
    return Make("MsgBridge", {record.kind, record.interval, record.value});
  }
  tolvid::CTimerHandler* NewVipZuan() override { return Make("VipZuan", {}); }
  tolvid::CTimerHandler* NewUpgradeScore() override { return Make("UpgradeScore", {}); }

 private:
  class Handler : public tolvid::CTimerHandler {
   public:
    Handler(RecordingFactory* owner, std::string kind) : owner_(owner), kind_(std::move(kind)) {}
    int32_t OnTimer() override {
      ++owner_->inside_;
      std::function<void(const std::u16string&)> hook;
      {
        std::lock_guard<std::mutex> guard(owner_->lock_);
        owner_->runs_.push_back({kind_, std::this_thread::get_id(), product_key()});
        hook = owner_->hook_;
      }
      if (hook) hook(product_key());
      --owner_->inside_;
      return 1;
    }

   private:
    RecordingFactory* owner_;
    std::string kind_;
  };

  tolvid::CTimerHandler* Make(const std::string& kind, std::vector<int64_t> args,
                              std::u16string text = {}) {
    std::lock_guard<std::mutex> guard(lock_);
    made_.push_back({kind, std::move(args), std::move(text)});
    return new Handler(this, kind);
  }

  std::mutex lock_;
  std::vector<MadeHandler> made_;
  std::vector<HandlerRun> runs_;
  std::function<void(const std::u16string&)> hook_;
  std::atomic<int> inside_{0};
};

}  // namespace coretest
