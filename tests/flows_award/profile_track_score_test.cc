// The profile read (612) and write (611) flows, the track flow (602) and the
// score upgrade flow (613) end to end against the member service.
#include "core/status.h"
#include "core/timer_track.h"
#include "flow_fixture.h"
#include "flows/add_track_task.h"
#include "flows/flow_calls.h"

namespace flowtest {
namespace {

using tolvid::kNotifyProfileRead;
using tolvid::kNotifyProfileWrite;
using tolvid::ProfileResultRecord;

// Sends profile requests from the client window, as a real client would, and reads back both the
// result records and the order of the service calls behind them. The call order matters because a
// write may take three calls: set, add, and set again.
class ProfileFlow : public FlowFixture {
 protected:
  // Counts run separately for each code, so the first read record is count 1 even after a write
  // was reported.
  ProfileResultRecord Await(uint32_t code, size_t count) {
    Received got;
    EXPECT_TRUE(client_->WaitFor(code, count, &got)) << code << " " << count;
    EXPECT_EQ(got.bytes.size(), sizeof(ProfileResultRecord));
    return got.As<ProfileResultRecord>();
  }
  bool Write(const char16_t* name, const char16_t* value) {
    // Zero-initialised because the whole record is sent as raw bytes, including the unused ends of
    // its arrays.
    tolvid::SetProfileRequest request{};
    request.size = sizeof(request);
    platform::CopyToArray(name, request.name, std::size(request.name));
    platform::CopyToArray(value, request.value, std::size(request.value));
    return SendFromClient(tolvid::kReqSetProfile, request);
  }
  bool Read(const char16_t* name) {
    tolvid::GetProfileRequest request{};
    request.size = sizeof(request);
    platform::CopyToArray(name, request.name, std::size(request.name));
    return SendFromClient(tolvid::kReqGetProfile, request);
  }
  std::vector<std::string> ProfileCalls() {
    std::vector<std::string> out;
    const Json::Value log = nettest::Control(service_.base_url(), "log");
    for (const Json::Value& entry : log["entries"]) {
      const std::string method = entry["method"].asString();
      // rfind with position 0 can match only at the start, which makes this a prefix test.
      if (method.rfind("Profile.", 0) == 0) out.push_back(method);
    }
    return out;
  }
};

TEST_F(ProfileFlow, WriteOfAnItemTheServiceLacksAddsItOnceAndWritesAgain) {
  ASSERT_TRUE(Write(u"nick", u"Neo"));
  const ProfileResultRecord written = Await(kNotifyProfileWrite, 1);
  EXPECT_EQ(written.size, 972);
  EXPECT_EQ(written.success, 1);
  EXPECT_EQ(written.code, 0);
  EXPECT_EQ(std::u16string(written.name), u"nick");
  EXPECT_EQ(std::u16string(written.value), u"Neo");
  EXPECT_EQ(Int(u"last_error"), 0);
  // The first set is refused because the item is unknown, the add creates it, and the second set
  // stores the value.
  EXPECT_EQ(ProfileCalls(),
            (std::vector<std::string>{"Profile.setUserProfile", "Profile.addUserProfile",
                                      "Profile.setUserProfile"}));
  const std::vector<Json::Value> sets = Requests("Profile.setUserProfile");
  ASSERT_EQ(sets.size(), 2u);
  // The repeated set must carry the same text as the first, so the value has to outlive the add in
  // between.
  EXPECT_EQ(Param(sets[0], "profile"), "{\"nick\":\"Neo\"}");
  EXPECT_EQ(Param(sets[1], "profile"), "{\"nick\":\"Neo\"}");
  EXPECT_EQ(State()["profile"]["nick"].asString(), "Neo");

  // Read back: the value; an item the service lacks: result 1, still a success.
  ASSERT_TRUE(Read(u"nick"));
  const ProfileResultRecord read = Await(kNotifyProfileRead, 1);
  EXPECT_EQ(read.size, 972);
  EXPECT_EQ(read.success, 1);
  EXPECT_EQ(read.code, 0);
  EXPECT_EQ(std::u16string(read.name), u"nick");
  EXPECT_EQ(std::u16string(read.value), u"Neo");
  ASSERT_TRUE(Read(u"tip_1001"));
  const ProfileResultRecord absent = Await(kNotifyProfileRead, 2);
  EXPECT_EQ(absent.success, 1);
  // Code 1 tells a missing item from one with an empty value, as success is 1 in both cases.
  EXPECT_EQ(absent.code, 1);
  EXPECT_EQ(std::u16string(absent.name), u"tip_1001");
  EXPECT_EQ(absent.value[0], u'\0');
}

TEST_F(ProfileFlow, SecondUnknownItemAnswerIsReported) {
  // The count of 2 covers both set calls; the add is another method and is not touched by the
  // rule.
  ASSERT_TRUE(Fail("Profile.setUserProfile", "errno", 7002, 2));
  ASSERT_TRUE(Write(u"nick", u"Neo"));
  const ProfileResultRecord written = Await(kNotifyProfileWrite, 1);
  EXPECT_EQ(written.success, 0);
  EXPECT_EQ(written.code, 7002);
  // The profile flows add 7000000 to the code for "last_error", so 7002 becomes 7007002.
  EXPECT_EQ(Int(u"last_error"), 7007002);
  // The calls stop after the second set: an item is added once per write, so a service that keeps
  // answering 7002 cannot cause a loop.
  EXPECT_EQ(ProfileCalls(),
            (std::vector<std::string>{"Profile.setUserProfile", "Profile.addUserProfile",
                                      "Profile.setUserProfile"}));
}

TEST_F(ProfileFlow, OtherErrorsAreReportedWithoutAnAdd) {
  ASSERT_TRUE(Fail("Profile.setUserProfile", "errno", 7003));
  ASSERT_TRUE(Write(u"nick", u"Neo"));
  const ProfileResultRecord written = Await(kNotifyProfileWrite, 1);
  EXPECT_EQ(written.success, 0);
  EXPECT_EQ(written.code, 7003);
  EXPECT_EQ(Int(u"last_error"), 7007003);
  // 7003 is not the unknown-item answer, so neither an add nor a second set follows.
  EXPECT_EQ(ProfileCalls(), std::vector<std::string>{"Profile.setUserProfile"});

  ASSERT_TRUE(Fail("Profile.getUserProfile", "close", 0, 4));
  ASSERT_TRUE(Read(u"nick"));
  const ProfileResultRecord read = Await(kNotifyProfileRead, 1);
  EXPECT_EQ(read.success, 0);
  EXPECT_NE(read.code, 0);
  EXPECT_EQ(Int(u"last_error"), read.code + 7000000);
}

// Needs no service, so it runs without the fixture.
TEST(ProfileRequestText, OneMemberObjectInCompactForm) {
  EXPECT_EQ(tolvid::ProfileRequestText(u"tip_1001", u""), u"{\"tip_1001\":\"\"}");
  // A quote and a backslash each gain a backslash, in the name as well as in the value.
  EXPECT_EQ(tolvid::ProfileRequestText(u"a\"b", u"c\\d"), u"{\"a\\\"b\":\"c\\\\d\"}");
  EXPECT_EQ(tolvid::ProfileRequestText(u"nick", u"N\u00e9o"), u"{\"nick\":\"N\u00e9o\"}");
}

// The process's track handler, as the timer handlers provide it.
tolvid::CTimerTrack* Track() {
  // Made on the first call and kept for the life of the process, so its state carries over from
  // test to test unless it is reset.
  static tolvid::CTimerTrack* const track = new tolvid::CTimerTrack();
  return track;
}

// Puts the shared track handler in place for each test and runs the track flow to its end. The
// handler holds the token, state and base time that decide what a run does, so tests set these up
// before starting the flow.
class TrackFlow : public FlowFixture {
 protected:
  void SetUp() override {
    FlowFixture::SetUp();
    tolvid::TimerTrackHandler().Install(&Track);
    Track()->Reset();
  }
  void TearDown() override {
    FlowFixture::TearDown();
    // The handler is removed only after the base class has stopped the instance.
    tolvid::TimerTrackHandler().Install(nullptr);
  }

  tolvid::IJXTask* Flow() { return tolvid::GetTaskMgr()->GetTask(u"tolv", tolvid::kTaskAddTrack); }

  // Starts the flow and waits until it is no longer Running.
  void RunFlow() {
    tolvid::IJXTask* flow = Flow();
    ASSERT_NE(flow, nullptr);
    ASSERT_EQ(flow->Start(u"tolv", 0), 0);
    // The wait is bounded, so a flow that never ends fails the test instead of hanging it.
    for (int i = 0; i < 2000 && flow->IsRunning(); ++i) VekPumpMessages(10);
    ASSERT_FALSE(flow->IsRunning());
  }
  int32_t FlowState() { return dynamic_cast<tolvid::CAddTrackTask*>(Flow())->State(); }
  std::vector<std::string> TrackCalls() {
    std::vector<std::string> out;
    const Json::Value log = nettest::Control(service_.base_url(), "log");
    for (const Json::Value& entry : log["entries"]) {
      const std::string method = entry["method"].asString();
      if (method.rfind("Track.", 0) == 0) out.push_back(method);
    }
    return out;
  }
};

TEST_F(TrackFlow, WithoutATokenTheTokenIsFetchedThenTheTrackReported) {
  // A non-zero start value makes the later check for 0 show that a successful report resets the
  // time.
  tolvid::SetIntProperty(u"tolv", u"track_time", 1800);
  RunFlow();
  EXPECT_EQ(FlowState(), tolvid::kTaskDone);
  EXPECT_EQ(TrackCalls(), (std::vector<std::string>{"Track.getUserTrack", "Track.addUserTrack"}));
  const std::vector<Json::Value> adds = Requests("Track.addUserTrack");
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(Param(adds[0], "trackid"), "1002");
  EXPECT_FALSE(Param(adds[0], "token").empty());
  EXPECT_EQ(Track()->fields().state, 1);
  EXPECT_EQ(Track()->fields().elapsed, 0);
  EXPECT_FALSE(Track()->fields().waiting);
  EXPECT_EQ(Int(u"track"), 1);
  EXPECT_EQ(Int(u"track_time"), 0);
  EXPECT_EQ(State()["track"]["1002"].asInt(), 1);

  // The reply's new token is held: the next report goes out directly.
  RunFlow();
  // The log was not cleared: two calls from the first run and one from this run make 3.
  EXPECT_EQ(TrackCalls().size(), 3u);
  EXPECT_EQ(TrackCalls().back(), "Track.addUserTrack");
  EXPECT_EQ(Track()->fields().state, 2);
  EXPECT_EQ(Int(u"track"), 2);
}

TEST_F(TrackFlow, NoTokenAndANonZeroStateDoesNothing) {
  // Reset left no token, and state 2 is what keeps the flow from fetching one.
  Track()->SetState(2);
  tolvid::IJXTask* flow = Flow();
  ASSERT_NE(flow, nullptr);
  // Start still returns 0 when there is nothing to do; only the Idle state and the empty log tell
  // this from a run.
  EXPECT_EQ(flow->Start(u"tolv", 0), 0);
  EXPECT_EQ(FlowState(), tolvid::kTaskIdle);
  EXPECT_TRUE(TrackCalls().empty());
}

TEST_F(TrackFlow, TokenRefusalLengthensTheBaseUpToItsCapAndAsksForTheStatus) {
  struct Case {
    int lengthen_before;  // LengthenBase calls before the run (from 90)
    int base_after;
  };
  // One lengthening takes the base from 90 to 150, a step of 60. Four such steps would give 330,
  // so the 300 expected in the second case shows the cap.
  for (const Case& c : {Case{0, 150}, Case{3, 300}}) {
    Track()->Reset();
    for (int i = 0; i < c.lengthen_before; ++i) Track()->LengthenBase();
    Track()->SetToken(u"stale");
    // TrackCalls reads the whole log, so the calls of the previous case must be gone before the
    // exact list is compared.
    ASSERT_TRUE(Control("log/clear"));
    RunFlow();
    EXPECT_EQ(FlowState(), tolvid::kTaskFailed);
    EXPECT_EQ(Track()->fields().base, c.base_after);
    EXPECT_EQ(Int(u"track_time"), 60);
    // The status query follows; its reply brings the service's state and
    // a fresh token.
    for (int i = 0; i < 2000 && TrackCalls().size() < 2; ++i) VekPumpMessages(10);
    EXPECT_EQ(TrackCalls(), (std::vector<std::string>{"Track.addUserTrack", "Track.getUserTrack"}));
    // The service logs the query before its reply gets back here, so the new token needs a wait of
    // its own.
    for (int i = 0; i < 2000 && Track()->fields().token == u"stale"; ++i) VekPumpMessages(10);
    EXPECT_NE(Track()->fields().token, u"stale");
  }
}

TEST_F(TrackFlow, CookieParameterAnswerAndTransportFailureSend805) {
  Track()->SetToken(u"stale");
  ASSERT_TRUE(Fail("Track.addUserTrack", "errno", 1101));
  RunFlow();
  Received got;
  ASSERT_TRUE(client_->WaitFor(tolvid::kNotifyTrack, 1, &got));
  ASSERT_EQ(got.bytes.size(), sizeof(tolvid::TrackRecord));
  EXPECT_EQ(got.As<tolvid::TrackRecord>().size, 200);
  // The track record carries the bare code, without an offset.
  EXPECT_EQ(got.As<tolvid::TrackRecord>().value, 1101);
  EXPECT_EQ(FlowState(), tolvid::kTaskFailed);

  // A report falls due (the handler then waits for its reply) and fails in
  // transport: the wait ends, so the next report is not held up for good.
  Track()->Reset();
  Track()->SetToken(u"stale");
  bool due = false;
  for (int i = 0; i < 100 && !due; ++i) {
    // Advance is stepped until it asks for a report, and that same step sets the waiting flag the
    // failed run must clear.
    due = Track()->Advance().kind == tolvid::CTimerTrack::Run::Kind::kReport;
  }
  ASSERT_TRUE(due);
  ASSERT_TRUE(Track()->fields().waiting);
  ASSERT_TRUE(Fail("Track.addUserTrack", "close", 0, 4));
  RunFlow();
  ASSERT_TRUE(client_->WaitFor(tolvid::kNotifyTrack, 2, &got));
  EXPECT_NE(got.As<tolvid::TrackRecord>().value, 0);
  EXPECT_FALSE(Track()->fields().waiting);
}

class ScoreFlow : public FlowFixture {};

TEST_F(ScoreFlow, UpgradeWritesTheScoreLevelAndReportsOnlyAFailure) {
  tolvid::SetIntProperty(u"tolv", u"level", 3);
  tolvid::IJXTask* flow = tolvid::GetTaskMgr()->GetTask(u"tolv", tolvid::kTaskUpgradeScore);
  ASSERT_NE(flow, nullptr);
  ASSERT_EQ(flow->Start(u"tolv", 0), 0);
  // The score call's own record of its reply.
  Received got;
  ASSERT_TRUE(client_->WaitFor(tolvid::kNotifyScore, 1, &got));
  EXPECT_EQ(got.As<tolvid::ScoreResultRecord>().success, 1);
  EXPECT_EQ(State()["score_level"].asInt(), 3);

  // The rule matches by path, so it is written out here rather than through Fail, which matches by
  // method.
  ASSERT_TRUE(Control("fail?path=/score&kind=close&count=4"));
  ASSERT_EQ(flow->Start(nullptr, 0), 0);  // the key stored before
  ASSERT_TRUE(client_->WaitFor(tolvid::kNotifyScore, 2, &got));
  ASSERT_EQ(got.bytes.size(), sizeof(tolvid::ScoreResultRecord));
  const auto failed = got.As<tolvid::ScoreResultRecord>();
  EXPECT_EQ(failed.size, 220);
  EXPECT_EQ(failed.success, 0);
  // A failure record has its first value at 0, although the earlier upgrade succeeded.
  EXPECT_EQ(failed.values[0], 0);
  EXPECT_EQ(std::u16string(failed.product_key), u"tolv");
  EXPECT_EQ(flow->IsRunning(), 0);
}

}  // namespace
}  // namespace flowtest
