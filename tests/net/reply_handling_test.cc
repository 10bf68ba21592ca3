// Replies as each call reads them, and bad replies, from a loopback server
// whose answers the test chooses: the properties, store records and handler
// calls each reply produces, and one outcome with the right code for every
// malformed, stalled or oversized reply, after which the process still works.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "canned_http_server.h"
#include "core/status.h"
#include "net/cookie_params_mode.h"
#include "net/http_base_task.h"
#include "net/http_task_manager_ex.h"
#include "net/jx_task_context.h"
#include "net/jx_task_mgr.h"
#include "net_test_env.h"
#include "platform/text.h"
#include "recording_stores.h"
#include "support/share_data.h"
#include "test_env.h"

namespace tolvid {
namespace {

using nettest::CannedReply;
using nettest::CannedRequest;
using nettest::Outcome;
using nettest::OutcomeRecorder;

// The stand-ins the lookups hand out, fresh for every test.
struct Stores {
  nettest::RecordingPrivStatus priv;
  nettest::RecordingTaskStatus task;
  nettest::RecordingProfileList profile;
  nettest::RecordingVerData versions;
  nettest::RecordingTrack track;
  nettest::RecordingPassDay pass_day;
};
// Read by the installed lookups at the moment they are called, so it must point at live stores for
// as long as they are installed. SetUp sets it before InstallStores, and TearDown clears it after
// RemoveStores.
Stores* g_stores = nullptr;

// The lookups ignore the product key they are given and hand out the same stores for any product.
void InstallStores() {
  TodayPrivStatusStores().Install(
      [](std::u16string_view) -> CTodayPrivStatus* { return &g_stores->priv; });
  TodayTaskStatusStores().Install(
      [](std::u16string_view) -> CTodayTaskStatus* { return &g_stores->task; });
  ProfileListStores().Install(
      [](std::u16string_view) -> CProfileList* { return &g_stores->profile; });
  CDNVerDataStores().Install(
      [](std::u16string_view) -> CCDNVerData* { return &g_stores->versions; });
  TimerTrackHandler().Install([]() -> CTimerTrack* { return &g_stores->track; });
  TimerPassDayHandler().Install([]() -> CTimerPassDay* { return &g_stores->pass_day; });
}

// May run twice in one test: MissingStoresStillReportSuccess calls it early and TearDown calls it
// again.
void RemoveStores() {
  TodayPrivStatusStores().Install(nullptr);
  TodayTaskStatusStores().Install(nullptr);
  ProfileListStores().Install(nullptr);
  CDNVerDataStores().Install(nullptr);
  TimerTrackHandler().Install(nullptr);
  TimerPassDayHandler().Install(nullptr);
}

// Each test gets new stores, a loopback server and an open session. Reply chooses what the server
// answers from then on, and Run drives one call to its outcome, after which the stores and
// properties can be checked.
class ReplyHandlingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::PrepareProcess();
    stores_ = std::make_unique<Stores>();
    g_stores = stores_.get();
    InstallStores();
    // Copies the reply under the lock, since the handler and Reply may run on different threads.
    // The same answer serves every request until Reply changes it, second attempts included.
    ASSERT_TRUE(server_.Start([this](const CannedRequest&) {
      std::lock_guard<std::mutex> hold(reply_lock_);
      return reply_;
    }));
    // The server must be running already, because its host and port go into the settings file.
    // Both hosts point at it.
    ASSERT_TRUE(nettest::OpenSession(
        nettest::WriteDeploySettings(server_.host_port(), server_.host_port())));
  }
  void TearDown() override {
    // The session closes first, while server and stores still exist, so a call still under way
    // can't reach a lookup that is gone.
    nettest::CloseSession();
    server_.Stop();
    RemoveStores();
    g_stores = nullptr;
  }

  // Sets all four fields each time, so a mode such as kStall from an earlier reply doesn't carry
  // over.
  void Reply(const std::string& body, int status = 200,
             CannedReply::Mode mode = CannedReply::Mode::kNormal, uint64_t huge = 0) {
    std::lock_guard<std::mutex> hold(reply_lock_);
    reply_.body = body;
    reply_.status = status;
    reply_.mode = mode;
    reply_.huge_bytes = huge;
  }

  // Runs one call to its single outcome.
  Outcome Run(int32_t type, IJXTaskContext* context = nullptr, intptr_t param = 0) {
    // The task keeps a pointer to this local, so the function must not return before the outcome
    // is in. Should the wait fail, the task may still hold that pointer.
    OutcomeRecorder recorder;
    IJXTask* task = GetTaskMgr()->GetTask(u"tolv", type);
    EXPECT_NE(task, nullptr);
    if (task == nullptr) return {};
    task->SetCallback(&recorder);
    task->SetContext(context);
    EXPECT_EQ(task->Start(u"tolv", param), 0);
    // Longer than the recorder's usual 20 seconds, to leave room for a call that times out or
    // makes a second attempt.
    EXPECT_TRUE(recorder.WaitFor(1, std::chrono::seconds(40)));
    std::vector<Outcome> outcomes = recorder.outcomes();
    EXPECT_EQ(outcomes.size(), 1u);
    return outcomes.empty() ? Outcome{} : outcomes[0];
  }

  // The result of GetIntProperty is ignored: a missing property leaves `value` at `absent`, which
  // tells "not stored" apart from a stored 0.
  static int32_t Property(const char16_t* name, int32_t absent = -12345) {
    int32_t value = absent;
    GetIntProperty(u"tolv", name, &value);
    return value;
  }

  std::unique_ptr<Stores> stores_;
  nettest::CannedHttpServer server_;
  std::mutex reply_lock_;
  CannedReply reply_;
};

// Must equal the default of Property's `absent`, or the checks for missing properties would
// compare different numbers.
constexpr int32_t kAbsent = -12345;

// "{guid}" marks the place where the reply echoes the request's guid. Ok("\"time\":5") gives
// {"errno":0,"guid":"{guid}","time":5}; with empty members the comma goes as well, so the text
// stays valid JSON.
std::string Ok(const std::string& members) {
  return "{\"errno\":0,\"guid\":\"{guid}\"" + (members.empty() ? "" : "," + members) + "}";
}

TEST_F(ReplyHandlingTest, PropertyRepliesTable) {
  // A row checks one property after one reply. The call completes in all of them: a number that is
  // out of range or of the wrong type counts as absent and doesn't fail the reply.
  struct Case {
    const char* what;
    int32_t type;
    intptr_t param;
    std::string body;
    const char16_t* property;
    int32_t expected;
  } cases[] = {
      {"exp without time", 1, 0, Ok("\"data\":{\"exp\":120}"), u"login_exp", 120},
      {"exp without time leaves srv_time", 1, 0, Ok("\"data\":{\"exp\":120}"), u"srv_time",
       kAbsent},
      {"time inside data is not the service time", 1, 0, Ok("\"data\":{\"time\":1700000000}"),
       u"login_time", kAbsent},
      {"exp of 1e300 counts as absent", 1, 0, Ok("\"data\":{\"exp\":1e300}"), u"login_exp",
       kAbsent},
      {"exp of 2^63 counts as absent", 1, 0, Ok("\"data\":{\"exp\":9223372036854775808}"),
       u"login_exp", kAbsent},
      {"score -5 stores 0", 21, 0, Ok("\"data\":{\"score\":-5}"), u"score", 0},
      {"score 12.9 stores 12", 21, 0, Ok("\"data\":{\"score\":12.9}"), u"score", 12},
      {"score as a string stores nothing", 21, 0, Ok("\"data\":{\"score\":\"40\"}"), u"score",
       kAbsent},
      {"score level 3.0 is not a signed integer", 21, 0, Ok("\"data\":{\"level\":3.0}"),
       u"score_level", kAbsent},
      {"score level 3", 21, 0, Ok("\"data\":{\"level\":3}"), u"score_level", 3},
      {"score reply without guid is accepted", 21, 0, "{\"data\":{\"score\":9}}", u"score", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, the 120 stored by the first row would still be there when a later row expects
    // login_exp to be absent.
    ResetProductProperties(u"tolv");
    Reply(c.body);
    Outcome outcome = Run(c.type, nullptr, c.param);
    EXPECT_TRUE(outcome.complete) << outcome.code;
    EXPECT_EQ(Property(c.property), c.expected);
  }
}

TEST_F(ReplyHandlingTest, ServiceTimeOfTheRootFeedsThePassDayHandler) {
  Reply(Ok("\"time\":1700000123,\"data\":{\"exp\":5}"));
  ASSERT_TRUE(Run(kTaskGetUserExp).complete);
  EXPECT_EQ(Property(u"login_time"), 1700000123);
  EXPECT_EQ(Property(u"srv_time"), 1700000123);
  // Taken from this machine and not from the reply, so only its presence can be checked.
  EXPECT_NE(Property(u"local_time"), kAbsent);
  // Comparing the whole list also shows that the handler was told once and not twice.
  EXPECT_EQ(stores_->pass_day.times, std::vector<int32_t>{1700000123});
}

TEST_F(ReplyHandlingTest, ScoreUpgradeWithoutScoreStillCompletesWithTheLevel) {
  // The reply below has no level, so the 6 expected in score_level can only come from this
  // property.
  SetIntProperty(u"tolv", u"level", 6);
  // There is no errno and no guid either: this call accepts both as missing, and "incr" alone
  // doesn't create a score.
  Reply("{\"data\":{\"incr\":2}}");
  ASSERT_TRUE(Run(kTaskSetUserScore).complete);
  EXPECT_EQ(Property(u"score"), kAbsent);
  EXPECT_EQ(Property(u"score_level"), 6);
  CannedRequest request = server_.requests().back();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/score");
}

TEST_F(ReplyHandlingTest, Errno1101AsTextSwitchesCookieParametersOn) {
  // The errno is a text here and still has to be read as the number 1101.
  Reply("{\"errno\":\"1101\"}");
  Outcome outcome = Run(kTaskGetProfileData);
  EXPECT_EQ(outcome.kind, kTaskErrorService);
  EXPECT_EQ(outcome.code, 1101);
  EXPECT_TRUE(IsCookieParamsModeOn());
  // Any accepted reply will do from here on, since the check is about the request that is sent.
  Reply(Ok(""));
  ASSERT_TRUE(Run(kTaskAddProfileData).complete);
  std::string target = server_.requests().back().target;
  size_t guid = target.find("&guid=");
  ASSERT_NE(guid, std::string::npos);
  // 38 is the 6 characters of "&guid=" plus a guid of 32. The comparison runs to the end of the
  // target, so the two cookie parameters must come right after the guid, with nothing behind them.
  EXPECT_EQ(target.substr(guid + 38), std::string("&qc=") + nettest::kQ + "&tc=" + nettest::kT);
}

TEST_F(ReplyHandlingTest, GuidIsComparedIgnoringCase) {
  server_.Stop();
  // The fixed reply of the fixture can't change the case of the echo, so this handler builds its
  // reply from the request's own guid.
  ASSERT_TRUE(server_.Start([](const CannedRequest& request) {
    std::string guid = request.Param("guid");
    for (char& c : guid) c = static_cast<char>(toupper(c));
    CannedReply reply;
    reply.body = "{\"guid\":\"" + guid + "\"}";
    return reply;
  }));
  // The restarted server may listen on another port, so the settings are written again and
  // re-read.
  nettest::UseDeploySettings(
      nettest::WriteDeploySettings(server_.host_port(), server_.host_port()));
  EXPECT_TRUE(Run(kTaskAddProfileData).complete);
}

TEST_F(ReplyHandlingTest, TaskStatusListKeepsOnlyRecordedTaskIds) {
  // An entry from before the call: it must be gone afterwards, which shows that the list replaces
  // the old entries and isn't merged into them.
  stores_->task.entries[77] = TaskStatus{};
  CJXTaskContext context;
  context.SetText(kCtxTaskIds, u"900,1500");
  // Of the five elements only 1500 is kept. 900 is too low an id, "1600" is a text and not a
  // number, and 3 and null carry no id at all.
  Reply(
      Ok("\"data\":[{\"taskid\":900,\"todayexp\":5},"
         "{\"taskid\":1500,\"todayexp\":7,\"todaytimes\":2,\"totaltimes\":\"9\","
         "\"ext\":{\"rank\":\"r\\u00e9\"}},{\"taskid\":\"1600\"},3,null]"));
  ASSERT_TRUE(Run(kTaskGetTaskStatus, &context).complete);
  ASSERT_EQ(stores_->task.entries.size(), 1u);
  const TaskStatus& status = stores_->task.entries.at(1500);
  EXPECT_EQ(status.todayexp, 7);
  EXPECT_EQ(status.todaytimes, 2);
  EXPECT_EQ(status.totaltimes, 0);  // a text is not numeric
  EXPECT_EQ(status.rank, u"r\u00e9");
  // The reply has no such key, so this is the value an absent one gets.
  EXPECT_EQ(status.limitday, 1);
}

TEST_F(ReplyHandlingTest, PrivilegeStatusListReadsTimesOnlyForSetStates) {
  CJXTaskContext context;
  context.SetText(kCtxPids, u"1,2");
  // Record 1 has getstate 0, so its gettime of 55 must be dropped. Record 2 has both states set
  // and keeps 66 and 77. The text "skip" adds no entry, while null is read as a record with no
  // members.
  Reply(
      Ok("\"data\":[{\"pid\":1,\"getstate\":0,\"gettime\":55,\"status\":1},"
         "{\"pid\":2,\"getstate\":1,\"gettime\":66,\"usestate\":1,\"usetime\":77},"
         "\"skip\",null]"));
  ASSERT_TRUE(Run(kTaskGetPrivStatus, &context).complete);
  ASSERT_EQ(stores_->priv.entries.size(), 3u);  // 1, 2 and the null element as id 0
  EXPECT_EQ(stores_->priv.entries.at(1).gettime, 0);
  EXPECT_EQ(stores_->priv.entries.at(1).status, 1);
  EXPECT_EQ(stores_->priv.entries.at(2).gettime, 66);
  EXPECT_EQ(stores_->priv.entries.at(2).usetime, 77);
  // The null element has no keys, so this shows what an absent condOk becomes.
  EXPECT_EQ(stores_->priv.entries.at(0).condOk, 1);
  // One clear for the whole list; clearing per element would have left just the last one.
  EXPECT_EQ(stores_->priv.clears, 1);
}

TEST_F(ReplyHandlingTest, PrivilegeGrantAndSwitchUseTheRootTimeAndTheContext) {
  CJXTaskContext context;
  context.SetText(kCtxPid, u"12");
  context.SetText(kCtxState, u"1");
  Reply(Ok("\"time\":1234"));
  ASSERT_TRUE(Run(kTaskAddUserPrivilege, &context).complete);
  ASSERT_TRUE(Run(kTaskSetPrivSwitchStatus, &context).complete);
  // Id 12 and state 1 come from the context and 1234 from the root of the reply, which itself
  // names neither id nor state.
  EXPECT_EQ(stores_->priv.calls, (std::vector<std::string>{"MarkGot 12 1234", "SetUse 12 1 1234"}));
}

TEST_F(ReplyHandlingTest, TaskDoneRecordsRankAndSkipsLowTaskIds) {
  // The rank is taken only from a text: {"rank":"7"} gives "7", while the number 7 or a missing
  // ext gives an empty rank. Id 1000 is not recorded whatever its ext says.
  struct Case {
    const char16_t* task_id;
    const char16_t* ext;  // null: key absent
    bool recorded;
    const char16_t* rank;
  } cases[] = {
      {u"1500", u"{\"rank\":\"7\"}", true, u"7"},
      {u"1501", nullptr, true, u""},
      {u"1502", u"{\"rank\":7}", true, u""},
      {u"1000", u"{\"rank\":\"7\"}", false, u""},
  };
  // incr_exp is not reset between the rows, so it must read 3, 6, 9 and 12. The last step belongs
  // to id 1000: the experience is added even where the finished task is not recorded.
  int32_t expected_exp = 0;
  for (const Case& c : cases) {
    // Leaves at most this row's record in the list, so index 0 below belongs to it.
    stores_->task.done.clear();
    CJXTaskContext context;
    context.SetText(kCtxTaskId, c.task_id);
    if (c.ext != nullptr) context.SetText(kCtxExt, c.ext);
    Reply(Ok("\"time\":1700000500,\"data\":{\"exp\":3}"));
    ASSERT_TRUE(Run(kTaskSetUserTaskDone, &context).complete);
    expected_exp += 3;
    EXPECT_EQ(Property(u"incr_exp"), expected_exp);
    ASSERT_EQ(stores_->task.done.size(), c.recorded ? 1u : 0u);
    if (c.recorded) {
      EXPECT_EQ(stores_->task.done[0].exp, 3);
      EXPECT_EQ(stores_->task.done[0].time, 1700000500);
      EXPECT_EQ(stores_->task.done[0].rank, c.rank);
    }
  }
  EXPECT_EQ(Property(u"srv_time"), 1700000500);
}

TEST_F(ReplyHandlingTest, TrackRepliesFeedTheTrackHandler) {
  CJXTaskContext context;
  context.SetText(kCtxTrackId, u"1");
  context.SetText(kCtxToken, u"old");
  // The time stands at the root here and inside "data" in the next reply; of the two, this call
  // reads the inner one.
  Reply(Ok("\"time\":1700000900,\"data\":{\"times\":3,\"ext\":{\"token\":\"t1\"}}"));
  ASSERT_TRUE(Run(kTaskGetUserTrack, &context).complete);
  EXPECT_EQ(Property(u"srv_time"), kAbsent);  // the root time is not this reply's
  Reply(Ok("\"data\":{\"times\":4,\"time\":1700000901,\"ext\":{\"token\":\"t2\"}}"));
  ASSERT_TRUE(Run(kTaskGetUserTrack, &context).complete);
  EXPECT_EQ(Property(u"srv_time"), 1700000901);
  Reply(Ok("\"data\":{\"times\":2,\"time\":1700000999}"));
  ASSERT_TRUE(Run(kTaskGetOneTrackStatus, &context).complete);
  // Still the time of the reply before: the single-track call doesn't take over the 1700000999 of
  // its own data.
  EXPECT_EQ(Property(u"srv_time"), 1700000901);
  Reply(Ok("\"data\":{\"times\":1,\"ext\":{\"token\":\"t3\"}}"));
  ASSERT_TRUE(Run(kTaskAddUserTrack, &context).complete);
  // The add call's "times" of 1 is missing from the states, though its token t3 is recorded below.
  // The single-track reply had no ext, so it adds a state and no token.
  EXPECT_EQ(stores_->track.states, (std::vector<int32_t>{3, 4, 2}));
  EXPECT_EQ(stores_->track.tokens, (std::vector<std::u16string>{u"t1", u"t2", u"t3"}));
}

TEST_F(ReplyHandlingTest, ProfileAndVersionRepliesReplaceTheirStores) {
  // Must disappear with the first reply, since the new items replace the old list.
  stores_->profile.items.emplace_back(u"stale", u"x");
  // Sent as b, a, c and so on but expected sorted, because JsonCpp keeps object members ordered by
  // name. A member whose value is neither a text nor a suitable integer keeps its name with an
  // empty value, and the invalid byte 0xFF becomes U+FFFD.
  Reply(
      Ok("\"data\":{\"b\":true,\"a\":\"x\\u00e9\",\"c\":-42,\"d\":1.5,\"e\":\"\xff\","
         "\"f\":3000000000,\"g\":-9223372036854775808}"));
  ASSERT_TRUE(Run(kTaskGetProfileData).complete);
  using Items = std::vector<std::pair<std::u16string, std::u16string>>;
  // Integers outside the signed 32-bit range count as no number.
  EXPECT_EQ(stores_->profile.items, (Items{{u"a", u"x\u00e9"},
                                           {u"b", u""},
                                           {u"c", u"-42"},
                                           {u"d", u""},
                                           {u"e", u"\ufffd"},
                                           {u"f", u""},
                                           {u"g", u""}}));
  // An array where an object belongs has no named members, so the call completes and leaves the
  // list empty.
  Reply(Ok("\"data\":[]"));
  ASSERT_TRUE(Run(kTaskGetProfileData).complete);
  EXPECT_TRUE(stores_->profile.items.empty());

  CJXTaskContext context;
  // Filled beforehand so that a reply without "data" is seen to overwrite the versions with empty
  // ones; sets == 1 shows that the store was really called.
  stores_->versions.versions = CatalogueVersions{u"t", u"p", u"m"};
  Reply(Ok(""));
  ASSERT_TRUE(Run(kTaskHttpGetVer, &context).complete);
  EXPECT_EQ(stores_->versions.sets, 1);
  EXPECT_EQ(stores_->versions.versions.task, u"");
  EXPECT_EQ(stores_->versions.versions.message, u"");
  // The privilege version is a number and ends up empty, while its text neighbours are stored.
  Reply(Ok("\"data\":{\"task\":\"5\",\"privilege\":7,\"message\":\"m2\"}"));
  ASSERT_TRUE(Run(kTaskHttpGetVer, &context).complete);
  EXPECT_EQ(stores_->versions.versions.task, u"5");
  EXPECT_EQ(stores_->versions.versions.privilege, u"");
  EXPECT_EQ(stores_->versions.versions.message, u"m2");
}

TEST_F(ReplyHandlingTest, MissingStoresStillReportSuccess) {
  // Runs after SetUp has opened the session, so from here the lookups find nothing while network
  // and server work as usual.
  RemoveStores();
  CJXTaskContext context;
  context.SetText(kCtxTaskIds, u"1500");
  context.SetText(kCtxTaskId, u"1500");
  context.SetText(kCtxPids, u"1");
  context.SetText(kCtxPid, u"1");
  context.SetText(kCtxState, u"1");
  context.SetText(kCtxTrackId, u"1");
  context.SetText(kCtxToken, u"t");
  // One reply carries the members that the different calls look for, so it can stay the same for
  // all the types in the loop.
  Reply(Ok("\"time\":5,\"data\":{\"exp\":4,\"times\":1,\"ext\":{\"token\":\"x\"}}"));
  for (int32_t type : {3, 4, 5, 6, 7, 8, 9, 17, 18, 615}) {
    SCOPED_TRACE(type);
    EXPECT_TRUE(Run(type, &context).complete);
  }
  // Without the daily task store the experience is not added either.
  EXPECT_EQ(Property(u"incr_exp"), kAbsent);
}

TEST_F(ReplyHandlingTest, BadRepliesGiveOneOutcomeEachAndLaterCallsStillWork) {
  // An unreadable reply gives 336600 and a missing guid 336601. An errno too large for 32 bits
  // becomes 2147483647 and so remains a failure; it must not shrink to 0, which would mean
  // success.
  struct Case {
    const char* what;
    std::string body;
    int status;
    CannedReply::Mode mode;
    uint64_t huge;
    int32_t kind;
    int32_t code;  // 0: any non-zero
    // The score call accepts replies without a guid, so the rows about the missing guid and about
    // both attempts name kTaskGetUserExp instead.
    int32_t type = kTaskGetUserScore;
  } cases[] = {
      {"HTTP 500 with HTML", "<html><body>500</body></html>", 500, CannedReply::Mode::kNormal, 0,
       kTaskErrorService, 336600},
      {"not JSON", "oops", 200, CannedReply::Mode::kNormal, 0, kTaskErrorService, 336600},
      {"JSON array", "[{\"errno\":0}]", 200, CannedReply::Mode::kNormal, 0, kTaskErrorService,
       336600},
      {"text before the value", "cb(" + Ok("") + ")", 200, CannedReply::Mode::kNormal, 0,
       kTaskErrorService, 336600},
      {"nesting deeper than 1000", std::string(1001, '[') + std::string(1001, ']'), 200,
       CannedReply::Mode::kNormal, 0, kTaskErrorService, 336600},
      {"errno 1e300", "{\"errno\":1e300}", 200, CannedReply::Mode::kNormal, 0, kTaskErrorService,
       2147483647},
      {"errno 2^63", "{\"errno\":9223372036854775808}", 200, CannedReply::Mode::kNormal, 0,
       kTaskErrorService, 2147483647},
      {"no guid", "{\"errno\":0}", 200, CannedReply::Mode::kNormal, 0, kTaskErrorService, 336601,
       kTaskGetUserExp},
      {"truncated body, both attempts", Ok(""), 200, CannedReply::Mode::kCutShort, 0,
       kTaskErrorTransport, 0, kTaskGetUserExp},
      {"truncated body", Ok("\"data\":{\"score\":1}"), 200, CannedReply::Mode::kCutShort, 0,
       kTaskErrorTransport, 0},
      {"100 MiB body", "", 200, CannedReply::Mode::kHuge, 100ull << 20, kTaskErrorTransport, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reply(c.body, c.status, c.mode, c.huge);
    // Run also checks that exactly one outcome had arrived, which covers the double reporting a
    // retry might cause.
    Outcome outcome = Run(c.type, nullptr, 1);
    EXPECT_FALSE(outcome.complete);
    EXPECT_EQ(outcome.kind, c.kind);
    // The transport rows have 0 here and ask just for some error code.
    if (c.code != 0) {
      EXPECT_EQ(outcome.code, c.code);
    } else {
      EXPECT_NE(outcome.code, 0);
    }
  }
  // Whatever follows a complete reply is ignored.
  Reply(Ok("\"data\":{\"exp\":1}") + ";\n<script>done();</script>");
  EXPECT_TRUE(Run(kTaskGetUserExp).complete);
  Reply(Ok("\"data\":{\"exp\":1}"));
  EXPECT_TRUE(Run(kTaskGetUserExp).complete);
}

TEST_F(ReplyHandlingTest, StalledServerTimesOutWithOneTransportFailure) {
  Reply("", 200, CannedReply::Mode::kStall);
  Outcome outcome = Run(kTaskGetUserScore, nullptr, 1);
  EXPECT_FALSE(outcome.complete);
  EXPECT_EQ(outcome.kind, kTaskErrorTransport);
  // The same number as libcurl's CURLE_OPERATION_TIMEDOUT.
  EXPECT_EQ(outcome.code, 28);  // timed out
  Reply(Ok("\"data\":{\"exp\":1}"));
  EXPECT_TRUE(Run(kTaskGetUserExp).complete);
}

// A service call whose endpoint the test chooses for each attempt: an
// "ftp://" endpoint makes the network module refuse the Send, an empty one
// leaves the request unbuildable.
class ChosenEndpointCall : public CHttpBaseTask {
 public:
  ChosenEndpointCall(std::u16string first, std::u16string second)
      : CHttpBaseTask(true, true), first_(std::move(first)), second_(std::move(second)) {}
  int32_t GetType() override { return kTaskGetUserExp; }
  void GetMethodParams(std::u16string* out) override { *out = u"method=Exp.getUserExp"; }
  // Asked again for the second attempt, which is how one run can meet two different endpoints.
  void GetUrl(std::u16string* out) override { *out = first_attempt() ? first_ : second_; }

 private:
  // Constant, so a task that is started again goes through the same endpoints in the same order.
  const std::u16string first_;
  const std::u16string second_;
};

// A refused first send is reported by Start alone; a second attempt that is
// refused or cannot be built ends the run with the first failure, once.
TEST_F(ReplyHandlingTest, RefusedOrUnbuildableSendsGiveExactlyOneOutcome) {
  const std::u16string served =
      u"http://" + platform::Utf8ToUtf16(server_.host_port()) + u"/index.php?";
  const std::u16string refused = u"ftp://" + platform::Utf8ToUtf16(server_.host_port()) + u"/?";
  // start_status is what Start itself returns, outcomes counts the reports to the callback, and
  // state is how the task ends. A refused first send reports through the status and leaves the
  // task idle; a later failure reports through the callback and leaves it failed.
  struct Case {
    const char* what;
    std::u16string first, second;
    int32_t start_status;
    size_t outcomes;
    int32_t state;
  } cases[] = {
      {"first send refused", refused, served, kEFail, 0, kTaskIdle},
      {"second send refused", served, refused, kStartHandedOver, 1, kTaskFailed},
      {"second attempt without an endpoint", served, u"", kStartHandedOver, 1, kTaskFailed},
  };
  // Every reply that reaches the server is cut short: a transport failure.
  Reply(Ok(""), 200, CannedReply::Mode::kCutShort);
  // Kept until the network thread is done with them (the last call below).
  std::vector<std::unique_ptr<ChosenEndpointCall>> tasks;
  // Gains one recorder per row, in order, so that index i matches cases[i] in the final count.
  std::vector<std::unique_ptr<OutcomeRecorder>> recorders;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Held through a pointer, so the reference stays valid when the vector grows.
    ChosenEndpointCall& task = *tasks.emplace_back(new ChosenEndpointCall(c.first, c.second));
    OutcomeRecorder& recorder = *recorders.emplace_back(new OutcomeRecorder());
    task.SetCallback(&recorder);
    EXPECT_EQ(task.Start(u"tolv", 0), c.start_status);
    if (c.outcomes == 0) {
      // Nothing was handed over, so nothing can report later.
      EXPECT_EQ(task.State(), c.state);
      EXPECT_FALSE(task.IsRunning());
      continue;
    }
    ASSERT_TRUE(recorder.WaitFor(1));
    std::vector<Outcome> outcomes = recorder.outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].complete);
    EXPECT_EQ(outcomes[0].type, kTaskGetUserExp);
    EXPECT_EQ(outcomes[0].kind, kTaskErrorTransport);
    // 18 is libcurl's CURLE_PARTIAL_FILE. The refusal or the missing endpoint of the second
    // attempt must not replace it.
    EXPECT_EQ(outcomes[0].code, 18);  // the first attempt's: reply cut short
    EXPECT_EQ(task.State(), c.state);
  }
  // A task whose send was refused starts again.
  ChosenEndpointCall& again = *tasks.emplace_back(new ChosenEndpointCall(refused, served));
  // Twice on purpose: had the first refusal left the task claimed, the second Start would answer
  // that it is already running and not kEFail.
  EXPECT_EQ(again.Start(u"tolv", 0), kEFail);
  EXPECT_EQ(again.Start(u"tolv", 0), kEFail);
  // The network keeps serving, and no run above reported another outcome.
  Reply(Ok("\"data\":{\"exp\":1}"));
  EXPECT_TRUE(Run(kTaskGetUserExp).complete);
  // Counted again after one more complete call, because a second report could still have been on
  // its way when the loop looked.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(recorders[i]->outcomes().size(), cases[i].outcomes) << cases[i].what;
  }
}

// A call whose PrepareStart holds each starter until the other one has got
// as far or has returned, so two starts overlap wherever the claim of the
// task is not atomic.
class RendezvousCall : public CHttpBaseTask {
 public:
  RendezvousCall() : CHttpBaseTask(true, true) {}
  int32_t GetType() override { return kTaskGetUserExp; }
  void GetMethodParams(std::u16string* out) override { *out = u"method=Exp.getUserExp"; }
  // With an atomic claim the losing starter doesn't get here; it returns and is counted by
  // StarterReturned, so 1 prepared + 1 returned = 2 frees the winner. Without one, both arrive and
  // 2 + 0 frees them together. The time limit keeps a lost starter from hanging the test.
  int32_t PrepareStart(const char16_t* product_key, intptr_t param) override {
    {
      std::unique_lock<std::mutex> hold(lock_);
      ++prepared_;
      changed_.notify_all();
      changed_.wait_for(hold, std::chrono::seconds(20),
                        [this] { return prepared_ + returned_ >= 2; });
    }
    // Called after the lock is released, so the other starter can still enter or report its return
    // meanwhile.
    return CHttpBaseTask::PrepareStart(product_key, param);
  }
  // Must be called after Start has returned; otherwise the winner would sit out the full wait.
  void StarterReturned() {
    std::lock_guard<std::mutex> hold(lock_);
    ++returned_;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int prepared_ = 0;
  int returned_ = 0;
};

TEST_F(ReplyHandlingTest, TwoStartersOfOneTaskSendOnce) {
  Reply(Ok("\"data\":{\"exp\":1}"));
  RendezvousCall task;
  OutcomeRecorder recorder;
  task.SetCallback(&recorder);
  // -7 marks a slot that no starter has written. Each thread writes its own slot, and both are
  // joined before the values are read.
  int32_t statuses[2] = {-7, -7};
  std::vector<std::thread> starters;
  for (int32_t& status : statuses) {
    starters.emplace_back([&task, &status] {
      status = task.Start(u"tolv", 0);
      task.StarterReturned();
    });
  }
  for (std::thread& starter : starters) starter.join();
  // Either thread may win, so the results are sorted; the checks rely on kStartHandedOver being
  // the smaller value.
  std::sort(std::begin(statuses), std::end(statuses));
  EXPECT_EQ(statuses[0], kStartHandedOver);
  EXPECT_EQ(statuses[1], kStartAlreadyRunning);
  ASSERT_TRUE(recorder.WaitFor(1));
  // A later call's outcome arrives after anything the race sent.
  EXPECT_TRUE(Run(kTaskGetUserExp).complete);
  std::vector<Outcome> outcomes = recorder.outcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  // The guid the reply echoes is the one the task expects.
  EXPECT_TRUE(outcomes[0].complete) << outcomes[0].code;
  // One request from the race and one from the call after it. A third would mean that both
  // starters had sent.
  EXPECT_EQ(server_.requests().size(), 2u);
}

// The network thread reads a task's callback and context as it reports a
// run, while a starter that found the task idle may already set them for the
// next run: both must be safe to change at any time (checked under TSan).
TEST_F(ReplyHandlingTest, CallbackAndContextMayBeSetWhileARunReports) {
  Reply(Ok("\"data\":{\"exp\":1}"));
  IJXTask* task = GetTaskMgr()->GetTask(u"tolv", kTaskGetUserExp);
  ASSERT_NE(task, nullptr);
  OutcomeRecorder first;
  for (int round = 0; round < 20; ++round) {
    task->SetCallback(&first);
    task->SetContext(nullptr);
    // Follows directly on the previous round's outcome, so a task must be ready to start again by
    // the time it reports.
    ASSERT_EQ(task->Start(u"tolv", 0), kStartHandedOver);
    std::atomic<bool> reported{false};
    std::thread rearm([&] {
      // Sets the same values over and over: what matters is that the writes overlap with the
      // network thread's reads, not what is written.
      while (!reported.load()) {
        task->SetCallback(&first);
        task->SetContext(nullptr);
      }
    });
    // Kept in a variable so that the thread is joined before the ASSERT can leave the test;
    // destroying a std::thread that is still joinable ends the process.
    const bool arrived = first.WaitFor(round + 1);
    reported.store(true);
    rearm.join();
    ASSERT_TRUE(arrived) << round;
  }
  EXPECT_EQ(first.outcomes().size(), 20u);
}

// A call whose reply reading throws, as a store out of memory would.
class ThrowingReplyCall : public CHttpBaseTask {
 public:
  ThrowingReplyCall() : CHttpBaseTask(true, true) {}
  int32_t GetType() override { return kTaskGetUserExp; }
  void GetMethodParams(std::u16string* out) override { *out = u"method=Exp.getUserExp"; }
  // Thrown after the reply has been accepted and before the run is reported, so the failure has to
  // be turned into this run's outcome.
  void OnReply(const Json::Value&, uint32_t) override { throw std::runtime_error("store failed"); }
};

// A callback that records each outcome and then throws.
class ThrowingCallback : public OutcomeRecorder {
 public:
  int32_t OnTaskComplete(int32_t type, uint32_t request_id) override {
    // Recorded before the throw, or the waiting test would not learn that the callback had been
    // reached.
    OutcomeRecorder::OnTaskComplete(type, request_id);
    throw std::runtime_error("host callback failed");
  }
  int32_t OnTaskError(int32_t type, int32_t kind, int32_t code) override {
    OutcomeRecorder::OnTaskError(type, kind, code);
    // A different exception type from the completion path, so the handling can't depend on
    // runtime_error.
    throw std::bad_alloc();
  }
};

TEST_F(ReplyHandlingTest, ExceptionsStopAtTheTransportCallbackWithOneOutcome) {
  Reply(Ok("\"data\":{\"exp\":1}"));
  {
    SCOPED_TRACE("reply reading throws");
    // A local task: the call run further down also gives the network thread time to finish with it
    // before the block destroys it.
    ThrowingReplyCall task;
    OutcomeRecorder recorder;
    task.SetCallback(&recorder);
    ASSERT_EQ(task.Start(u"tolv", 0), kStartHandedOver);
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_TRUE(Run(kTaskGetUserExp).complete);
    std::vector<Outcome> outcomes = recorder.outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].complete);
    EXPECT_EQ(outcomes[0].kind, kTaskErrorTransport);
    // The server's reply was good, but a throw while reading it is reported like a transport
    // failure, with a code of its own.
    EXPECT_EQ(outcomes[0].code, kEventHandlingFailedCode);
    EXPECT_EQ(task.State(), kTaskFailed);
  }
  // A throwing callback doesn't change the result: the completed run stays complete, and no error
  // report follows for the exception.
  struct Case {
    const char* what;
    CannedReply::Mode mode;
    bool complete;
  } cases[] = {
      {"completion callback throws", CannedReply::Mode::kNormal, true},
      {"error callback throws", CannedReply::Mode::kCutShort, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reply(Ok("\"data\":{\"exp\":1}"), 200, c.mode);
    ThrowingCallback callback;
    IJXTask* task = GetTaskMgr()->GetTask(u"tolv", kTaskGetUserExp);
    ASSERT_NE(task, nullptr);
    task->SetCallback(&callback);
    task->SetContext(nullptr);
    ASSERT_EQ(task->Start(u"tolv", 0), kStartHandedOver);
    ASSERT_TRUE(callback.WaitFor(1, std::chrono::seconds(40)));
    // Changed only once the outcome is in: earlier, the second attempt of the cut-short row could
    // succeed and report completion. The outcome is recorded before the callback throws, so the
    // task may still be running here, which is why the idle wait follows.
    Reply(Ok("\"data\":{\"exp\":1}"));
    // The same task runs again, and the thrown outcome was the only one.
    vektest::WaitUntil([task] { return task->IsRunning() == 0; });
    // Also puts Run's own recorder in place of `callback`, which is destroyed at the end of this
    // pass.
    EXPECT_TRUE(Run(kTaskGetUserExp).complete);
    std::vector<Outcome> outcomes = callback.outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].complete, c.complete);
  }
}

}  // namespace
}  // namespace tolvid
