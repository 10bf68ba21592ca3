// The process-wide track and day roll-over handlers: the state steps of a run
// and their lock, with replies, resets and several products' window threads
// changing them at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/timer_pass_day.h"
#include "core/timer_track.h"
#include "platform/clock.h"

namespace tolvid {
namespace {

using Kind = CTimerTrack::Run::Kind;

TEST(TimerTrackTest, RunsPublishTheTimeUpToTheReportAndThenWait) {
  CTimerTrack track;
  track.Reset();
  std::vector<int32_t> published;
  int runs = 0;
  CTimerTrack::Run run;
  do {
    run = track.Advance();
    ++runs;
    if (run.kind == Kind::kPublish) published.push_back(run.track_time);
  } while (run.kind == Kind::kPublish && runs < 100);
  // With base 90 the report comes at the 32nd run (elapsed 1920 >= 1890).
  EXPECT_EQ(runs, 32);
  EXPECT_EQ(run.kind, Kind::kReport);
  EXPECT_EQ(run.track_time, 1800);
  ASSERT_EQ(published.size(), 31u);
  EXPECT_EQ(published.front(), 60);
  EXPECT_EQ(published[28], 1740);
  EXPECT_EQ(published.back(), 1740);  // 1800 and 1860 are capped
  EXPECT_EQ(track.fields().elapsed, 0);
  EXPECT_TRUE(track.fields().waiting);
  EXPECT_EQ(track.Advance().kind, Kind::kWait);

  // A reply clears the wait; state 4 completes the day with the token.
  track.SetToken(u"tok");
  track.SetState(2);
  EXPECT_EQ(track.Advance().kind, Kind::kPublish);
  track.SetState(4);
  run = track.Advance();
  EXPECT_EQ(run.kind, Kind::kComplete);
  EXPECT_EQ(run.token, u"tok");

  // The day roll-over's head start: a report within 6 to 32 runs.
  track.ResetForNewDay(1589, true);
  EXPECT_TRUE(track.fields().online_task_done);
  EXPECT_TRUE(track.fields().token.empty());
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(track.Advance().kind, Kind::kPublish) << i;
  EXPECT_EQ(track.Advance().kind, Kind::kReport);
}

TEST(TimerPassDayTest, DayRollsOverAtTheFirstRunPastMidnightOfTheServiceClock) {
  const platform::LocalTime now = platform::LocalTimeNow();
  struct Case {
    int hour, minute, second;
    int runs;  // runs until the roll-over
  } cases[] = {{23, 58, 0, 3}, {23, 59, 30, 1}, {0, 0, 0, 1441}};
  for (const Case& c : cases) {
    platform::LocalTime local = now;
    local.hour = c.hour;
    local.minute = c.minute;
    local.second = c.second;
    const int64_t t = platform::FromLocalTime(local);
    ASSERT_GT(t, 0);
    CTimerPassDay pass_day;
    pass_day.SetServiceTime(static_cast<int32_t>(t));
    EXPECT_EQ(pass_day.fields().day_clock, (c.hour * 60 + c.minute) * 60 + c.second);
    int runs = 1;
    while (!pass_day.AdvanceDayClock() && runs < 2000) ++runs;
    EXPECT_EQ(runs, c.runs) << c.hour << ":" << c.minute << ":" << c.second;
    EXPECT_EQ(pass_day.fields().day_clock, 0);
  }
  CTimerPassDay pass_day;
  EXPECT_TRUE(pass_day.TakeSeedTurn());
  EXPECT_FALSE(pass_day.TakeSeedTurn());
}

// Replies on a network thread, resets from host threads and runs on two
// products' window threads at once; under TSan an unguarded field is a
// reported race. Every run sees one consistent state.
TEST(ProcessTimersTest, OneHandlerChangedFromManyThreads) {
  CTimerTrack track;
  CTimerPassDay pass_day;
  constexpr int kRounds = 2000;
  std::atomic<bool> bad_run{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {  // the replies
    for (int i = 0; i < kRounds; ++i) {
      track.SetToken(u"token-" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)));
      track.SetState(i % 4);
      pass_day.SetServiceTime(1700000000 + i * 37);
    }
  });
  threads.emplace_back([&] {  // the host's sign-in and sign-out
    for (int i = 0; i < kRounds; ++i) {
      track.Reset();
      track.set_product_key(i % 2 ? u"pel" : u"tolv");
      track.set_owned(false);
    }
  });
  for (const char16_t* key : {u"pel", u"tolv"}) {  // two window threads
    threads.emplace_back([&, key] {
      for (int i = 0; i < kRounds; ++i) {
        track.set_product_key(key);
        const CTimerTrack::Run run = track.Advance();
        if (run.kind == Kind::kPublish && (run.track_time <= 0 || run.track_time > 1740)) {
          bad_run.store(true);
        }
        const std::u16string seen = track.product_key();
        if (seen != u"pel" && seen != u"tolv") bad_run.store(true);
        pass_day.AdvanceDayClock();
        const CTimerPassDay::Fields f = pass_day.fields();
        if (f.day_clock < 0 || f.day_clock > CTimerPassDay::kLastClockOfDay + 60)
          bad_run.store(true);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(bad_run.load());
}

}  // namespace
}  // namespace tolvid
