// The timer manager: due times counted in ticks of 10 seconds, re-arming,
// replacement, automatic ids and ownership of handlers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/timer_handler_mgr.h"

namespace tolvid {
namespace {

// A handler that records its runs in a shared log and can outlive the
// manager to show whether the manager destroyed it.
class RecordingHandler : public CTimerHandler {
 public:
  RecordingHandler(std::string name, std::vector<std::string>* log, int32_t finish = 1,
                   bool* destroyed = nullptr)
      : name_(std::move(name)), log_(log), finish_(finish), destroyed_(destroyed) {}
  ~RecordingHandler() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }
  int32_t OnTimer() override {
    const std::u16string key = product_key();
    log_->push_back(name_ + "@" + std::string(key.begin(), key.end()));
    if (on_timer) on_timer();
    return finish_;
  }
  std::function<void()> on_timer;

 private:
  std::string name_;
  std::vector<std::string>* log_;
  int32_t finish_;
  bool* destroyed_;
};

class TimerManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { mgr_.Init(u"ab"); }

  RecordingHandler* Owned(const std::string& name, int32_t finish = 1, bool* destroyed = nullptr) {
    auto* handler = new RecordingHandler(name, &log_, finish, destroyed);
    handler->set_owned(true);
    return handler;
  }

  // The number of ticks until the log grows.
  int TicksUntilRun(int limit = 20) {
    const size_t before = log_.size();
    for (int ticks = 1; ticks <= limit; ++ticks) {
      mgr_.Tick();
      if (log_.size() != before) return ticks;
    }
    return -1;
  }

  CTimerHandlerMgr mgr_;
  std::vector<std::string> log_;
};

TEST_F(TimerManagerTest, IntervalsAreDueAfterWholeTicks) {
  struct Case {
    int32_t interval;
    int ticks;
  } cases[] = {{0, 1}, {1, 1}, {10, 1}, {11, 2}, {30, 3}, {60, 6}};
  for (const Case& c : cases) {
    mgr_.Clear();
    ASSERT_EQ(mgr_.AddHandler(5, c.interval, Owned("h")), 1);
    EXPECT_EQ(TicksUntilRun(), c.ticks) << c.interval;
  }
  EXPECT_EQ(log_.front(), "h@ab");  // the manager's key is given to the handler
}

TEST_F(TimerManagerTest, StayingHandlerIsReArmedFromItsLastRun) {
  mgr_.AddHandler(3, 30, Owned("stay", 0));
  EXPECT_EQ(TicksUntilRun(), 3);
  EXPECT_EQ(TicksUntilRun(), 3);
  EXPECT_EQ(mgr_.clock(), 60);
  // A Fire between ticks re-arms from the current clock as well.
  mgr_.Tick();
  EXPECT_EQ(mgr_.Fire(3), 1);
  EXPECT_EQ(TicksUntilRun(), 3);
  EXPECT_EQ(mgr_.RegisteredIds(), std::vector<int32_t>{3});
}

TEST_F(TimerManagerTest, DueHandlersRunInIdOrderAndFinishedOnesLeave) {
  bool destroyed = false;
  mgr_.AddHandler(9, 0, Owned("nine", 1, &destroyed));
  mgr_.AddHandler(2, 0, Owned("two", 0));
  mgr_.AddHandler(5, 10, Owned("five"));
  mgr_.Tick();
  EXPECT_EQ(log_, (std::vector<std::string>{"two@ab", "five@ab", "nine@ab"}));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(mgr_.RegisteredIds(), std::vector<int32_t>{2});
}

TEST_F(TimerManagerTest, RegisteringAnIdAgainRunsOnlyTheSecondHandler) {
  bool first_destroyed = false;
  mgr_.AddHandler(6, 5, Owned("first", 1, &first_destroyed));
  mgr_.AddHandler(6, 5, Owned("second"));
  EXPECT_TRUE(first_destroyed);  // replaced, never run, not leaked
  mgr_.Tick();
  EXPECT_EQ(log_, std::vector<std::string>{"second@ab"});
}

TEST_F(TimerManagerTest, FireOfAnUnknownIdCallsNothing) {
  EXPECT_EQ(mgr_.Fire(77), 0);
  EXPECT_EQ(mgr_.AddHandler(77, 0, nullptr), 0);
  EXPECT_TRUE(log_.empty());
}

TEST_F(TimerManagerTest, AutomaticIdsStartAt1001AfterClearAndAreOwned) {
  bool destroyed = false;
  auto* handler = new RecordingHandler("auto", &log_, 1, &destroyed);
  ASSERT_FALSE(handler->owned());
  mgr_.AddHandler(0, 0, handler);
  mgr_.AddHandler(0, 0, Owned("auto2"));
  EXPECT_EQ(mgr_.RegisteredIds(), (std::vector<int32_t>{1001, 1002}));
  EXPECT_TRUE(handler->owned());
  mgr_.Clear();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(mgr_.clock(), 0);
  mgr_.AddHandler(0, 0, Owned("after"));
  EXPECT_EQ(mgr_.RegisteredIds(), std::vector<int32_t>{1001});
}

TEST_F(TimerManagerTest, HandlerThatIsNotOwnedIsNeverDestroyed) {
  bool destroyed = false;
  RecordingHandler shared("shared", &log_, 1, &destroyed);
  mgr_.AddHandler(1, 0, &shared);
  mgr_.Tick();  // finishes
  EXPECT_TRUE(mgr_.RegisteredIds().empty());
  mgr_.AddHandler(1, 60, &shared);
  mgr_.Clear();
  mgr_.AddHandler(9, 0, &shared);
  mgr_.RemoveDelayedAward();
  mgr_.AddHandler(2, 0, &shared);
  mgr_.AddHandler(2, 0, Owned("replacement"));
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(log_, std::vector<std::string>{"shared@ab"});
}

TEST_F(TimerManagerTest, HandlersMayChangeTheManagerWhileRunning) {
  bool self_destroyed = false;
  bool replacement_destroyed = false;
  // Re-registers its own id with a new handler while it runs.
  RecordingHandler* first = Owned("first", 0, &self_destroyed);
  first->on_timer = [&] { mgr_.AddHandler(4, 0, Owned("second", 1, &replacement_destroyed)); };
  mgr_.AddHandler(4, 0, first);
  mgr_.Tick();
  EXPECT_TRUE(self_destroyed);
  EXPECT_EQ(mgr_.RegisteredIds(), std::vector<int32_t>{4});
  mgr_.Tick();
  EXPECT_TRUE(replacement_destroyed);
  EXPECT_EQ(log_, (std::vector<std::string>{"first@ab", "second@ab"}));

  // Clears the manager while it runs, among other due handlers.
  bool clearer_destroyed = false;
  RecordingHandler* clearer = Owned("clearer", 0, &clearer_destroyed);
  clearer->on_timer = [&] { mgr_.Clear(); };
  mgr_.AddHandler(1, 0, clearer);
  mgr_.AddHandler(2, 0, Owned("later"));
  mgr_.Tick();
  EXPECT_TRUE(clearer_destroyed);
  EXPECT_EQ(log_.back(), "clearer@ab");  // the cleared handler did not run
  EXPECT_TRUE(mgr_.RegisteredIds().empty());
}

// A handler runs without the manager's lock: another thread registers and
// clears while it runs (and the handler waits for that thread), and the
// running handler, dropped by the clear, is destroyed once it returns.
TEST_F(TimerManagerTest, HandlerRunsWithoutTheManagerLock) {
  bool runner_destroyed = false;
  bool added_destroyed = false;
  RecordingHandler* runner = Owned("runner", 0, &runner_destroyed);
  runner->on_timer = [&] {
    std::thread other([&] {
      mgr_.AddHandler(8, 0, Owned("added", 1, &added_destroyed));
      mgr_.Clear();
    });
    other.join();
    EXPECT_FALSE(runner_destroyed);
  };
  mgr_.AddHandler(3, 0, runner);
  mgr_.Tick();
  EXPECT_TRUE(runner_destroyed);
  EXPECT_TRUE(added_destroyed);
  EXPECT_TRUE(mgr_.RegisteredIds().empty());
}

TEST_F(TimerManagerTest, LevelChangeAndDelayedAwardIds) {
  EXPECT_EQ(mgr_.HasLevelChange(), 0);
  mgr_.AddHandler(7, 10, Owned("level"));
  EXPECT_EQ(mgr_.HasLevelChange(), 1);
  bool destroyed = false;
  mgr_.AddHandler(9, 10, Owned("delayed", 1, &destroyed));
  mgr_.RemoveDelayedAward();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(mgr_.RegisteredIds(), std::vector<int32_t>{7});
}

}  // namespace
}  // namespace tolvid
