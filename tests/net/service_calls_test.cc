// The service calls against the local member service over loopback: the
// exact request of each call as the service logged it, the second attempt,
// the cookie-parameter mode, unusable replies, the running and missing-input
// rules, shutdown with requests in flight, and the VIP records.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/status.h"
#include "member_service_runner.h"
#include "net/cookie_params_mode.h"
#include "net/http_task_manager_ex.h"
#include "net/jx_task_base_impl.h"
#include "net/jx_task_context.h"
#include "net/jx_task_mgr.h"
#include "net/vip_records.h"
#include "net_test_env.h"
#include "platform/text.h"
#include "support/share_data.h"
#include "test_env.h"

namespace tolvid {
namespace {

using nettest::Outcome;
using nettest::OutcomeRecorder;

// Drives the client's task calls over loopback against a member service started afresh for each
// test, then compares what the service logged with what the client reported. A test scripts the
// service through control requests (faults, latency, clearing the log), starts tasks with Start,
// and waits on an OutcomeRecorder before it reads outcomes, log entries or the shared properties
// of "tolv". Outcomes arrive on a network thread and log entries come in order of completion, so
// the tests either wait for one call before starting the next or look entries up by path. The
// recorder and context are passed by pointer and must outlive the request.
class ServiceCallsTest : public ::testing::Test {
 protected:
  // The service has to run first, because opening the session needs the deploy settings it
  // provides. A failed ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    nettest::PrepareProcess();
    ASSERT_TRUE(service_.Start({"--user", nettest::MemberServiceUserArg()}));
    ASSERT_TRUE(nettest::OpenSession(service_.deploy_config()));
  }
  // Reverse order of SetUp: the client side closes while the service is still there, and only then
  // does the service stop.
  void TearDown() override {
    nettest::CloseSession();
    service_.Stop();
  }

  // Starts `type` for "tolv" with the recorder and context; the status.
  int32_t Start(int32_t type, IJXTaskContext* context, IJXTaskCallback* callback,
                intptr_t param = 0) {
    // The manager gives null for a task that is still running, as RunningTaskIsNotStartedAgain
    // shows. Turning that into kEFail makes the callers' check for 0 fail instead of dereferencing
    // null.
    IJXTask* task = GetTaskMgr()->GetTask(u"tolv", type);
    if (task == nullptr) return kEFail;
    // Callback and context are set again before each start, because the manager can hand back a
    // task object used earlier, which would otherwise still point to the previous recorder or
    // context.
    task->SetCallback(callback);
    task->SetContext(context);
    return task->Start(u"tolv", param);
  }

  // `what` is the control path with its query, such as "log/clear" or "latency?ms=3000", and must
  // already be percent-encoded where a value needs it.
  Json::Value Control(const std::string& what) {
    return nettest::Control(service_.base_url(), what);
  }
  // A snapshot of the entries at this moment. It suits calls whose request is known to be logged;
  // after a dropped or cut connection use LogOf.
  Json::Value Log() { return Control("log")["entries"]; }
  // The log once it holds `count` entries (the service logs a dropped
  // connection just after dropping it, so a client may hear of it first).
  Json::Value LogOf(Json::ArrayIndex count) {
    // The result of WaitUntil is ignored on purpose: after a timeout the last snapshot is
    // returned, possibly shorter than `count`, and the caller's size check reports it. It can also
    // be longer, since the wait ends at `count` or more.
    Json::Value log;
    vektest::WaitUntil([&] {
      log = Log();
      return log.size() >= count;
    });
    return log;
  }

  // Belongs to the fixture object, which gtest creates anew for each test, so scripted faults,
  // latency and the log do not carry over from one test to the next.
  vektest::MemberServiceRunner service_;
};

// Keeps the order and any duplicates of the [name, value] pairs, so comparing the result also
// checks the parameter order. A null JSON value gives an empty list.
std::vector<std::string> Names(const Json::Value& pairs) {
  std::vector<std::string> names;
  for (const Json::Value& pair : pairs) names.push_back(pair[0].asString());
  return names;
}

// Returns the first match. The "<absent>" marker keeps a missing parameter apart from one sent
// with an empty value.
std::string Value(const Json::Value& pairs, const std::string& name) {
  for (const Json::Value& pair : pairs) {
    if (pair[0].asString() == name) return pair[1].asString();
  }
  return "<absent>";
}

// The expectations are literal task numbers and names rather than values taken from the client, so
// a change of the request format shows up here.
TEST_F(ServiceCallsTest, EachCallSendsItsExactRequest) {
  using V = std::vector<std::string>;
  // The order matters: these names follow "method" and come before the parameters of the single
  // call.
  const V common = {"zid", "app", "appkey", "rand", "ver", "mid"};
  // Puts the call's own names between the common ones and the closing "guid". For example,
  // with({"pid", "state"}) gives method, zid, app, appkey, rand, ver, mid, pid, state, guid: ten
  // names.
  auto with = [&common](V extra) {
    V names = {"method"};
    names.insert(names.end(), common.begin(), common.end());
    names.insert(names.end(), extra.begin(), extra.end());
    names.push_back("guid");
    return names;
  };
  // `context` holds the inputs given to the task, `params` the names expected on the wire. Rows
  // without context entries still pass an empty context object, which the version call (615)
  // needs: without one it is refused.
  struct Case {
    int32_t type;
    std::map<int32_t, std::u16string> context;
    std::string path;
    std::string method;  // "method=" parameter
    V params;
    std::string appkey;
  } cases[] = {
      {1, {}, "/index.php", "Exp.getUserExp", with({}), "tolv_exp_client"},
      {615, {}, "/", "Publish.getVer", with({"force"}), "tolv_popup_client"},
      {18, {}, "/index.php", "Profile.getUserProfile", with({}), "tolv_profile_client"},
      {19,
       {{kCtxProfile, u"{\"k\":\"v\"}"}},
       "/index.php",
       "Profile.setUserProfile",
       with({"profile"}),
       "tolv_profile_client"},
      {20, {}, "/index.php", "Profile.addUserProfile", with({}), "tolv_profile_client"},
      {3,
       {{kCtxPid, u"7"}},
       "/index.php",
       "Privilege.addUserPrivilege",
       with({"pid"}),
       "tolv_priv_client"},
      {4,
       {{kCtxPid, u"7"}, {kCtxState, u"1"}},
       "/index.php",
       "Privilege.setUserPrivilegeState",
       with({"pid", "state"}),
       "tolv_priv_client"},
      {5,
       {{kCtxPids, u"7,8"}},
       "/index.php",
       "Privilege.getUserPrivileges",
       with({"pids"}),
       "tolv_priv_client"},
      {6,
       {{kCtxTaskId, u"1001"}, {kCtxExt, u"{\"rank\":\"7\"}"}},
       "/index.php",
       "Task.setUserTaskDone",
       with({"ext", "taskid"}),
       "tolv_task_client"},
      {7,
       {{kCtxTaskIds, u"1001,1002"}},
       "/index.php",
       "Task.getUserTasksState",
       with({"taskids"}),
       "tolv_task_client"},
      {8,
       {{kCtxTrackId, u"1"}, {kCtxToken, u"tok"}},
       "/index.php",
       "Track.addUserTrack",
       with({"trackid", "token"}),
       "tolv_track_client"},
      {9,
       {{kCtxTrackId, u"1"}},
       "/index.php",
       "Track.getUserTrack",
       with({"trackid"}),
       "tolv_track_client"},
      {17,
       {{kCtxTrackId, u"1"}},
       "/index.php",
       "Track.getUserTrack",
       with({"trackid"}),
       "tolv_track_client"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Without this the log would still hold the previous row's request and the check for exactly
    // one entry would fail.
    Control("log/clear");
    CJXTaskContext context;
    for (const auto& [key, value] : c.context) context.SetText(key, value);
    OutcomeRecorder recorder;
    ASSERT_EQ(Start(c.type, &context, &recorder), 0);
    ASSERT_TRUE(recorder.WaitFor(1));
    Json::Value log = Log();
    // Exactly one entry means the call was neither repeated nor accompanied by another request. It
    // is an ASSERT because log[0] is read next.
    ASSERT_EQ(log.size(), 1u);
    const Json::Value& entry = log[0];
    EXPECT_EQ(entry["http_method"].asString(), "GET");
    EXPECT_EQ(entry["path"].asString(), c.path);
    EXPECT_EQ(Names(entry["params"]), c.params);
    EXPECT_EQ(Value(entry["params"], "method"), c.method);
    EXPECT_EQ(Value(entry["params"], "zid"), nettest::kZid);
    EXPECT_EQ(Value(entry["params"], "app"), "tolv");
    EXPECT_EQ(Value(entry["params"], "appkey"), c.appkey);
    EXPECT_EQ(entry["cookie"].asString(), std::string("user:") + nettest::kZid);
    // This is the service's own verdict on the signature it received, so the signing is checked
    // from the other side and not by the client code that produced it.
    EXPECT_EQ(entry["signature"].asString(), "ok");
  }
}

// The three calls are in flight together, so nothing here may depend on which one finishes first.
TEST_F(ServiceCallsTest, ScoreAndVipCallsSendTheirOwnRequests) {
  // Both score calls take their level from this shared property: the 4 set here is expected in the
  // GET query and in the POST form.
  SetIntProperty(u"tolv", u"level", 4);
  OutcomeRecorder recorder;
  ASSERT_EQ(Start(kTaskGetUserScore, nullptr, &recorder), 0);
  ASSERT_EQ(Start(kTaskSetUserScore, nullptr, &recorder), 0);
  ASSERT_EQ(Start(kTaskGetVipZuan, nullptr, &recorder), 0);
  ASSERT_TRUE(recorder.WaitFor(3));
  for (const Outcome& o : recorder.outcomes()) EXPECT_TRUE(o.complete) << o.type << " " << o.code;

  Json::Value log = Log();
  ASSERT_EQ(log.size(), 3u);
  std::map<std::string, Json::Value> by_kind;
  // The key is path plus HTTP method because both score calls use "/score": "/scoreGET" and
  // "/scorePOST". A kind that was not logged yields a null value on lookup, and the checks of its
  // names then fail.
  for (const Json::Value& e : log) by_kind[e["path"].asString() + e["http_method"].asString()] = e;

  const Json::Value& get = by_kind["/scoreGET"];
  EXPECT_EQ(Names(get["params"]), (std::vector<std::string>{"zid", "app", "appkey", "rand", "ver",
                                                            "mid", "level", "sign", "guid"}));
  EXPECT_EQ(Value(get["params"], "appkey"), "tolv90");
  EXPECT_EQ(Value(get["params"], "level"), "4");
  EXPECT_EQ(get["cookie"].asString(), std::string("user:") + nettest::kZid);
  EXPECT_EQ(get["signature"].asString(), "ok");

  const Json::Value& post = by_kind["/scorePOST"];
  // The upgrade carries its parameters in the body only, so the query must be empty and the names
  // are read from "form" instead of "params".
  EXPECT_EQ(post["query"].asString(), "");
  EXPECT_EQ(Names(post["form"]), (std::vector<std::string>{"zid", "level", "sign", "rand", "mid"}));
  EXPECT_EQ(Value(post["form"], "level"), "4");
  EXPECT_EQ(post["cookie"].asString(), "none");
  EXPECT_EQ(post["signature"].asString(), "ok");

  const Json::Value& vip = by_kind["/api.phpGET"];
  EXPECT_EQ(Names(vip["params"]),
            (std::vector<std::string>{"o", "m", "zids", "grpKey", "iconType", "from"}));
  EXPECT_EQ(Value(vip["params"], "zids"), nettest::kZid);
  // The account travels in "zids" here, and no user cookie goes with it.
  EXPECT_EQ(vip["cookie"].asString(), "none");
}

// The service checks the guid over the values it decodes: a valid escape in
// a value travels unchanged and means its byte; what would break the query
// travels escaped and means itself.
TEST_F(ServiceCallsTest, ValuesAreEncodedOnlyWhereTheyBreakTheQueryAndTheServiceAgrees) {
  // Covers both kinds of "%" in one value: "%41" is a valid escape and stays, so the service reads
  // "A", while the "%" after 100 is followed by a quote and becomes "%25". The space, "&", "=",
  // "+", "#" and the non-ASCII letter are escaped; braces, quotes and the colon are not.
  const std::u16string profile = u"{\"a b\":\"c&d=%41+\u00e9 #100%\"}";
  const std::string decoded = "{\"a b\":\"c&d=A+\xc3\xa9 #100%\"}";
  CJXTaskContext context;
  context.SetText(kCtxProfile, profile);
  OutcomeRecorder recorder;
  // The profile is added before it is set, and its outcome is awaited, so the set request is
  // certain to be the second log entry.
  ASSERT_EQ(Start(kTaskAddProfileData, nullptr, &recorder), 0);
  ASSERT_TRUE(recorder.WaitFor(1));
  ASSERT_EQ(Start(kTaskSetProfileData, &context, &recorder), 0);
  ASSERT_TRUE(recorder.WaitFor(2));
  for (const Outcome& o : recorder.outcomes()) EXPECT_TRUE(o.complete) << o.type << " " << o.code;
  Json::Value entry = Log()[1];
  // The raw query is searched, since the decoded parameters could not show which characters were
  // escaped. The "&" at both ends proves that the value was not split and that another parameter
  // follows it.
  EXPECT_NE(
      entry["query"].asString().find("&profile={\"a%20b\":\"c%26d%3D%41%2B%C3%A9%20%23100%25\"}&"),
      std::string::npos)
      << entry["query"].asString();
  EXPECT_EQ(Value(entry["params"], "profile"), decoded);
  EXPECT_EQ(entry["signature"].asString(), "ok");
  // Reads back what the service stored, which shows that the decoded text was still valid JSON
  // with the key "a b".
  Json::Value state = Control(std::string("state?zid=") + nettest::kZid);
  EXPECT_EQ(state["profile"]["a b"].asString(), "c&d=A+\xc3\xa9 #100%");
}

TEST_F(ServiceCallsTest, FirstTransportFailureGoesToTheSecondAttemptHostSilently) {
  // Only one request is dropped, so the second attempt meets a working service.
  Control("fail?method=Exp.getUserExp&kind=close&count=1");
  OutcomeRecorder recorder;
  ASSERT_EQ(Start(kTaskGetUserExp, nullptr, &recorder), 0);
  ASSERT_TRUE(recorder.WaitFor(1));
  // The log is in order of completion: the dropped request may come last.
  std::map<std::string, std::string> verdict_by_path;
  for (const Json::Value& entry : LogOf(2)) {
    // Joins fault and signature verdict with a slash: a request served without a fault and
    // correctly signed gives "/ok", a dropped one starts with "close".
    verdict_by_path[entry["path"].asString()] =
        entry["fault"].asString() + "/" + entry["signature"].asString();
  }
  EXPECT_EQ(verdict_by_path.size(), 2u);
  EXPECT_EQ(verdict_by_path["/index.php"].substr(0, 5), "close");
  // The second attempt uses another path, which is what tells the two entries apart. Its signature
  // must be valid as well.
  const std::string& second = verdict_by_path["/wanted/proxy/tolv/exp/index.php"];
  EXPECT_EQ(second.substr(second.find('/')), "/ok");
  EXPECT_NE(second.substr(0, 5), "close");
  // A single, successful outcome: the caller hears nothing of the failed first attempt.
  ASSERT_EQ(recorder.outcomes().size(), 1u);
  EXPECT_TRUE(recorder.outcomes()[0].complete);
}

TEST_F(ServiceCallsTest, ReloadedSettingsTakeEffectOnTheNextCall) {
  // The same settings with another experience key for "tolv".
  std::ifstream in(service_.deploy_config());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The search for the key starts at the section header, so an "exp=" line in an earlier section
  // is not changed by mistake.
  const size_t section = text.find("[keys.tolv]");
  ASSERT_NE(section, std::string::npos);
  const size_t line = text.find("\nexp=", section);
  ASSERT_NE(line, std::string::npos);
  // "\nexp=" has five characters, so the value starts at line + 5 and ends before the next line
  // break. With the match at 10 and the next break at 20, five characters from 15 on are replaced.
  // If no break follows, the length is cut at the end of the text.
  text.replace(line + 5, text.find('\n', line + 1) - line - 5, "not-the-service-key");
  const std::string other = vektest::TempRoot() + "/deploy-other-key.ini";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the settings are loaded from it.
  std::ofstream(other) << text;

  // Going back to the first settings in the third round shows that a reload replaces the key in
  // both directions. A key that was kept from an earlier call would break the second or the third
  // verdict.
  const char* const expected[] = {"ok", "bad", "ok"};
  const std::string configs[] = {service_.deploy_config(), other, service_.deploy_config()};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(configs[i]);
    nettest::UseDeploySettings(configs[i]);
    Control("log/clear");
    OutcomeRecorder recorder;
    ASSERT_EQ(Start(kTaskGetUserExp, nullptr, &recorder), 0);
    ASSERT_TRUE(recorder.WaitFor(1));
    Json::Value log = LogOf(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["signature"].asString(), expected[i]);
  }
}

TEST_F(ServiceCallsTest, SecondTransportFailureIsReportedOnce) {
  // Two drops cover both attempts, and the later profile call uses another method, so it is not
  // affected.
  Control("fail?method=Exp.getUserExp&kind=close&count=2");
  OutcomeRecorder recorder;
  ASSERT_EQ(Start(kTaskGetUserExp, nullptr, &recorder), 0);
  ASSERT_TRUE(recorder.WaitFor(1));
  // A later call's outcome arrives after anything the first could still
  // report, on the same network thread.
  OutcomeRecorder later;
  ASSERT_EQ(Start(kTaskGetProfileData, nullptr, &later), 0);
  ASSERT_TRUE(later.WaitFor(1));
  std::vector<Outcome> outcomes = recorder.outcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0].complete);
  EXPECT_EQ(outcomes[0].type, kTaskGetUserExp);
  EXPECT_EQ(outcomes[0].kind, kTaskErrorTransport);
  EXPECT_NE(outcomes[0].code, 0);
  // Two dropped attempts and the later call make three; a third attempt would make it four.
  EXPECT_EQ(LogOf(3).size(), 3u);
}

// The reads without a second endpoint form (the score and the VIP query)
// are sent once more to the same address after a transport failure; the
// score upgrade, a write, is not repeated.
TEST_F(ServiceCallsTest, ReadsWithoutAnotherFormGetOneMoreAttemptAndTheUpgradeNone) {
  struct Case {
    int32_t type;
    const char* path;
  } cases[] = {{kTaskGetUserScore, "/score"}, {kTaskGetVipZuan, "/api.php"}};
  // A cut request is logged just after the cut, so a client may hear of it
  // first: the log is cleared once nothing is in flight.
  const auto clear_log = [&] {
    // A failed ASSERT inside the lambda leaves only the lambda, so the test continues with the log
    // as it is.
    ASSERT_TRUE(vektest::WaitUntil([&] { return Control("log")["in_flight"].asInt() == 0; }));
    Control("log/clear");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    clear_log();
    // `path` comes last so that each row's path can simply be appended. The fault hits one request
    // and the repeat gets through.
    Control(std::string("fail?kind=cut&count=1&path=") + c.path);
    OutcomeRecorder read;
    ASSERT_EQ(Start(c.type, nullptr, &read, 1), 0);
    ASSERT_TRUE(read.WaitFor(1));
    EXPECT_TRUE(read.outcomes()[0].complete);
    // A multiset, because either request may be logged first; the empty string stands for the
    // attempt without a fault.
    std::multiset<std::string> faults;
    for (const Json::Value& entry : LogOf(2)) {
      EXPECT_EQ(entry["path"].asString(), c.path);
      faults.insert(entry["fault"].asString());
    }
    EXPECT_EQ(faults, (std::multiset<std::string>{"cut", ""}));

    // Both attempts failing: one failure.
    Control(std::string("fail?kind=cut&count=2&path=") + c.path);
    OutcomeRecorder twice;
    ASSERT_EQ(Start(c.type, nullptr, &twice, 1), 0);
    ASSERT_TRUE(twice.WaitFor(1));
    EXPECT_FALSE(twice.outcomes()[0].complete);
    EXPECT_EQ(twice.outcomes()[0].kind, kTaskErrorTransport);
    // A later call's outcome comes after anything the first could still
    // report, on the same network thread.
    OutcomeRecorder later;
    ASSERT_EQ(Start(kTaskGetUserExp, nullptr, &later), 0);
    ASSERT_TRUE(later.WaitFor(1));
    // One outcome per recorder, two in total. A repeated report of either call would raise the
    // sum.
    EXPECT_EQ(read.outcomes().size() + twice.outcomes().size(), 2u);
  }
  EXPECT_EQ(GetIntPropertyOr0(u"tolv", u"score_loading"), 0);

  clear_log();
  // One cut is enough to tell: if the upgrade were repeated, the second request would succeed, the
  // outcome would be complete and "/score" would be logged twice.
  Control("fail?path=/score&kind=cut&count=1");
  OutcomeRecorder upgrade;
  ASSERT_EQ(Start(kTaskSetUserScore, nullptr, &upgrade), 0);
  ASSERT_TRUE(upgrade.WaitFor(1));
  EXPECT_FALSE(upgrade.outcomes()[0].complete);
  EXPECT_EQ(upgrade.outcomes()[0].kind, kTaskErrorTransport);
  OutcomeRecorder later;
  ASSERT_EQ(Start(kTaskGetUserExp, nullptr, &later), 0);
  ASSERT_TRUE(later.WaitFor(1));
  std::multiset<std::string> paths;
  for (const Json::Value& entry : LogOf(2)) paths.insert(entry["path"].asString());
  EXPECT_EQ(paths, (std::multiset<std::string>{"/index.php", "/score"}));
  EXPECT_EQ(upgrade.outcomes().size(), 1u);
}

TEST_F(ServiceCallsTest, Errno1101SwitchesCookieParametersOnForCookieCallsOnly) {
  // The switch must be off at the start, otherwise the later check could pass without the error
  // code having done anything.
  ASSERT_FALSE(IsCookieParamsModeOn());
  Control("fail?method=Exp.getUserExp&kind=errno&code=1101&count=1");
  OutcomeRecorder first;
  ASSERT_EQ(Start(kTaskGetUserExp, nullptr, &first), 0);
  ASSERT_TRUE(first.WaitFor(1));
  // The reply arrived and carried an error number, so the failure is of the service kind and its
  // code is the number itself.
  EXPECT_EQ(first.outcomes()[0].kind, kTaskErrorService);
  EXPECT_EQ(first.outcomes()[0].code, 1101);
  EXPECT_TRUE(IsCookieParamsModeOn());

  Control("log/clear");
  OutcomeRecorder recorder;
  ASSERT_EQ(Start(kTaskGetUserExp, nullptr, &recorder), 0);
  // Waiting here fixes the log order: entry 0 is the experience call and entry 1 the score call.
  ASSERT_TRUE(recorder.WaitFor(1));
  ASSERT_EQ(Start(kTaskGetUserScore, nullptr, &recorder), 0);
  ASSERT_TRUE(recorder.WaitFor(2));
  for (const Outcome& o : recorder.outcomes()) EXPECT_TRUE(o.complete) << o.type << " " << o.code;
  Json::Value log = Log();
  ASSERT_EQ(log.size(), 2u);
  std::vector<std::string> exp_names = Names(log[0]["params"]);
  // Guards the iterator arithmetic below, which needs at least three names.
  ASSERT_GE(exp_names.size(), 3u);
  // The two extra parameters come after "guid", and the signature is still accepted with them
  // present.
  EXPECT_EQ(std::vector<std::string>(exp_names.end() - 3, exp_names.end()),
            (std::vector<std::string>{"guid", "qc", "tc"}));
  EXPECT_EQ(log[0]["signature"].asString(), "ok");
  // The score read keeps its usual last parameter although the mode is on.
  EXPECT_EQ(Names(log[1]["params"]).back(), "guid");
}

// Each fault applies to one request only. A second attempt would therefore succeed, so the failed
// outcome also shows that a reply which arrived but cannot be used is not requested again.
TEST_F(ServiceCallsTest, UnusableRepliesGiveTheirCodes) {
  struct Case {
    const char* kind;
    int32_t code;
  } cases[] = {
      {"nonjson", 336600}, {"array", 336600},     {"http500", 336600},
      {"noguid", 336601},  {"wrongguid", 336601}, {"errno&code=2001", 2001},
  };
  // Compared with the earlier state instead of false, so the test holds whether or not the mode
  // was already on.
  const bool mode_before = IsCookieParamsModeOn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Control(std::string("fail?method=Exp.getUserExp&count=1&kind=") + c.kind);
    OutcomeRecorder recorder;
    ASSERT_EQ(Start(kTaskGetUserExp, nullptr, &recorder), 0);
    ASSERT_TRUE(recorder.WaitFor(1));
    std::vector<Outcome> outcomes = recorder.outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].complete);
    EXPECT_EQ(outcomes[0].kind, kTaskErrorService);
    EXPECT_EQ(outcomes[0].code, c.code);
  }
  // Only 1101 switches the cookie-parameter mode on.
  EXPECT_EQ(IsCookieParamsModeOn(), mode_before);
}

TEST_F(ServiceCallsTest, RunningTaskIsNotStartedAgain) {
  // The delay keeps the request in flight while the checks below run; without it the task might
  // finish before the second start.
  Control("latency?method=Exp.getUserExp&ms=400");
  OutcomeRecorder recorder;
  // The pointer is fetched once and kept, because GetTask gives null while the task runs.
  IJXTask* task = GetTaskMgr()->GetTask(u"tolv", kTaskGetUserExp);
  ASSERT_NE(task, nullptr);
  task->SetCallback(&recorder);
  ASSERT_EQ(task->Start(u"tolv", 0), 0);
  EXPECT_TRUE(task->IsRunning());
  EXPECT_EQ(task->Start(u"tolv", 0), kStartAlreadyRunning);
  EXPECT_EQ(GetTaskMgr()->GetTask(u"tolv", kTaskGetUserExp), nullptr);
  ASSERT_TRUE(recorder.WaitFor(1));
  EXPECT_EQ(recorder.outcomes().size(), 1u);
  EXPECT_EQ(Log().size(), 1u);
  EXPECT_EQ(static_cast<CJXTaskBaseImpl*>(task)->State(), kTaskDone);

  // A score refresh started while one runs is not sent and clears
  // "score_loading" at once.
  Control("latency?path=/score&ms=400");
  IJXTask* score = GetTaskMgr()->GetTask(u"tolv", kTaskGetUserScore);
  ASSERT_NE(score, nullptr);
  score->SetCallback(&recorder);
  score->SetContext(nullptr);
  ASSERT_EQ(score->Start(u"tolv", 2), 0);
  EXPECT_EQ(GetIntPropertyOr0(u"tolv", u"score_loading"), 1);
  EXPECT_EQ(score->Start(u"tolv", 2), kStartAlreadyRunning);
  // The refused start resets the flag although the first refresh is still waiting for its reply,
  // so 0 here does not mean that no refresh is running.
  EXPECT_EQ(GetIntPropertyOr0(u"tolv", u"score_loading"), 0);
  ASSERT_TRUE(recorder.WaitFor(2));
  EXPECT_TRUE(recorder.outcomes()[1].complete);
  // One experience request and one score request: neither refused start reached the service.
  EXPECT_EQ(LogOf(2).size(), 2u);
}

TEST_F(ServiceCallsTest, MissingInputsAreRefusedWithoutOutcome) {
  struct Case {
    const char* what;
    std::string cookie, q, t;
    int32_t type;
    std::map<int32_t, std::u16string> context;
    // Separates a call with no context object from one whose context lacks a needed text.
    bool with_context;
  } cases[] = {
      {"empty second cookie value", nettest::kCookie, nettest::kQ, "", 1, {}, false},
      {"empty first cookie value", nettest::kCookie, "", nettest::kT, 1, {}, false},
      {"empty cookie", "", nettest::kQ, nettest::kT, 1, {}, false},
      {"cookie with a line break", "a=1\r\nX-Evil: 1", nettest::kQ, nettest::kT, 1, {}, false},
      {"version call without context", nettest::kCookie, nettest::kQ, nettest::kT, 615, {}, false},
      {"profile text missing", nettest::kCookie, nettest::kQ, nettest::kT, 19, {}, true},
      {"switch state empty",
       nettest::kCookie,
       nettest::kQ,
       nettest::kT,
       4,
       {{kCtxPid, u"7"}, {kCtxState, u""}},
       true},
      {"task id missing", nettest::kCookie, nettest::kQ, nettest::kT, 6, {{kCtxExt, u"{}"}}, true},
      {"track token missing",
       nettest::kCookie,
       nettest::kQ,
       nettest::kT,
       8,
       {{kCtxTrackId, u"1"}},
       true},
  };
  OutcomeRecorder recorder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sets the user's values again for each row, so the empty cookie fields of one row do not
    // affect the next.
    nettest::SignInUser(u"tolv", c.cookie, c.q, c.t);
    CJXTaskContext context;
    for (const auto& [key, value] : c.context) context.SetText(key, value);
    IJXTask* task = GetTaskMgr()->GetTask(u"tolv", c.type);
    ASSERT_NE(task, nullptr);
    task->SetCallback(&recorder);
    task->SetContext(c.with_context ? &context : nullptr);
    EXPECT_EQ(task->Start(u"tolv", 0), kEInvalidArg);
    // A refused start must leave the task idle, not running or failed, so that it can be started
    // again.
    EXPECT_EQ(static_cast<CJXTaskBaseImpl*>(task)->State(), kTaskIdle);
  }
  // A product without a user record is refused too.
  for (int32_t type : {kTaskGetUserExp, kTaskGetVipZuan}) {
    IJXTask* task = GetTaskMgr()->GetTask(u"pel", type);
    task->SetCallback(&recorder);
    EXPECT_EQ(task->Start(u"pel", 0), kEInvalidArg);
  }
  // The later call needs a usable user record for "tolv". Its outcome arrives after anything the
  // refused starts could have reported, and its single log entry proves that none of them was
  // sent.
  nettest::SignInUser(u"tolv");
  OutcomeRecorder later;
  ASSERT_EQ(Start(kTaskGetUserExp, nullptr, &later), 0);
  ASSERT_TRUE(later.WaitFor(1));
  EXPECT_TRUE(recorder.outcomes().empty());
  EXPECT_EQ(Log().size(), 1u);
}

TEST_F(ServiceCallsTest, ShutdownFailsEveryRequestInFlightOnce) {
  // No method or path is given, so the delay applies to each of the four calls and keeps them in
  // flight until the shutdown.
  Control("latency?ms=3000");
  OutcomeRecorder recorder;
  CJXTaskContext context;
  // One context serves two calls, each of which reads its own key from it.
  context.SetText(kCtxTaskIds, u"1001");
  context.SetText(kCtxPids, u"1");
  ASSERT_EQ(Start(kTaskGetUserExp, nullptr, &recorder), 0);
  ASSERT_EQ(Start(kTaskGetTaskStatus, &context, &recorder), 0);
  ASSERT_EQ(Start(kTaskGetPrivStatus, &context, &recorder), 0);
  ASSERT_EQ(Start(kTaskGetUserScore, nullptr, &recorder, 1), 0);
  // Every failed event is delivered before HttpUninit returns; the second
  // attempts find no network and report the first failure.
  DestroyHttpTaskManager();
  // Read without waiting, since the outcomes must already be there. Exactly four means one report
  // per call.
  std::vector<Outcome> outcomes = recorder.outcomes();
  ASSERT_EQ(outcomes.size(), 4u);
  for (const Outcome& o : outcomes) {
    EXPECT_FALSE(o.complete);
    EXPECT_EQ(o.kind, kTaskErrorTransport);
    EXPECT_NE(o.code, 0);
  }
  for (int32_t type : {kTaskGetUserExp, kTaskGetTaskStatus, kTaskGetPrivStatus}) {
    // GetTask returns the object again only because the task no longer runs; a task left running
    // would give null here.
    EXPECT_EQ(static_cast<CJXTaskBaseImpl*>(GetTaskMgr()->GetTask(u"tolv", type))->State(),
              kTaskFailed);
  }
  EXPECT_EQ(GetIntPropertyOr0(u"tolv", u"score_loading"), 0);
}

TEST_F(ServiceCallsTest, ExperienceAndScoreRepliesWriteTheirProperties) {
  // Only the score reply is delayed, which leaves time to see "score_loading" at 1 before it is
  // cleared.
  Control("latency?path=/score&ms=300");
  OutcomeRecorder recorder;
  ASSERT_EQ(Start(kTaskGetUserScore, nullptr, &recorder, 2), 0);
  EXPECT_EQ(GetIntPropertyOr0(u"tolv", u"score_loading"), 1);
  ASSERT_EQ(Start(kTaskGetUserExp, nullptr, &recorder), 0);
  ASSERT_TRUE(recorder.WaitFor(2));
  for (const Outcome& o : recorder.outcomes()) EXPECT_TRUE(o.complete) << o.type << " " << o.code;
  // Expected values come from the service's own state, so the test does not depend on what the
  // replies do to the account.
  Json::Value state = Control(std::string("state?zid=") + nettest::kZid);
  int32_t value = -1;
  EXPECT_TRUE(GetIntProperty(u"tolv", u"login_exp", &value));
  EXPECT_EQ(value, state["exp"].asInt());
  EXPECT_TRUE(GetIntProperty(u"tolv", u"score", &value));
  EXPECT_EQ(value, state["score"].asInt());
  EXPECT_GT(GetIntPropertyOr0(u"tolv", u"srv_time"), 1600000000);
  EXPECT_EQ(GetIntPropertyOr0(u"tolv", u"login_time"), GetIntPropertyOr0(u"tolv", u"srv_time"));
  // Cleared just after the outcome, on the network thread.
  EXPECT_TRUE(vektest::WaitUntil([] { return GetIntPropertyOr0(u"tolv", u"score_loading") == 0; }));
}

TEST_F(ServiceCallsTest, VipRepliesWriteTheThreeRecordsWithTheirFieldLimits) {
  const std::string icon127(127, 'i');
  const std::string url128(128, 'u');  // does not fit the 64-byte field either
  // Mixes fitting and unfitting fields in one reply: "5abc" gives 5 from its leading digits, the
  // 128-byte URL is too long, and the title is a number where a text is expected.
  const std::string entry = std::string("{\"VipType\":{\"value\":\"3\",\"key_desc\":\"type\"},") +
                            "\"VipLevel\":{\"value\":\"5abc\",\"icon\":\"" + icon127 +
                            "\",\"vip_url\":\"" + url128 + "\",\"tips_title\":7}," +
                            "\"VipStatus\":{\"value\":2,\"value_desc\":\"\xe4\xb8\xad\"}}";
  // The JSON is escaped because it travels as one value in the control query.
  ASSERT_TRUE(Control("vip?zid=" + std::string(nettest::kZid) +
                      "&entry=" + nettest::PercentEncode(entry))["ok"]
                  .asBool());
  OutcomeRecorder recorder;
  ASSERT_EQ(Start(kTaskGetVipZuan, nullptr, &recorder), 0);
  ASSERT_TRUE(recorder.WaitFor(1));
  ASSERT_TRUE(recorder.outcomes()[0].complete);

  VipTypeRecord type{};
  ASSERT_TRUE(GetBytesProperty(u"tolv", u"vip_type", &type, sizeof(type)));
  EXPECT_EQ(type.value, 3);
  EXPECT_STREQ(type.key_desc, "type");
  VipLevelRecord level{};
  ASSERT_TRUE(GetBytesProperty(u"tolv", u"vip_level", &level, sizeof(level)));
  EXPECT_EQ(level.value, 5);
  // The length is bounded by the field size, so the comparison cannot read past the field even if
  // the terminator were missing.
  EXPECT_EQ(std::string(level.icon, strnlen(level.icon, sizeof(level.icon))), icon127);
  // A text that does not fit leaves the field empty instead of cut short, and so does a value of
  // the wrong type.
  EXPECT_EQ(level.vip_url[0], 0);
  EXPECT_EQ(level.tips_title[0], 0);
  VipStatusRecord status{};
  ASSERT_TRUE(GetBytesProperty(u"tolv", u"vip_status", &status, sizeof(status)));
  // The rule differs by record: a numeric value is ignored for the status, yet the second reply
  // below gives the level as the number 1 and it is accepted.
  EXPECT_EQ(status.value, 0);  // a number, not a text
  EXPECT_STREQ(status.value_desc, "\xe4\xb8\xad");

  // An icon of 128 bytes does not fit with its terminator.
  const std::string entry2 =
      "{\"VipLevel\":{\"value\":1,\"icon\":\"" + std::string(128, 'j') + "\"}}";
  ASSERT_TRUE(Control("vip?zid=" + std::string(nettest::kZid) +
                      "&entry=" + nettest::PercentEncode(entry2))["ok"]
                  .asBool());
  ASSERT_EQ(Start(kTaskGetVipZuan, nullptr, &recorder), 0);
  ASSERT_TRUE(recorder.WaitFor(2));
  // `level` still holds the first reply's 5 and its 127-byte icon, so the checks also prove that
  // the new record replaced the old one, including the icon that is now empty.
  ASSERT_TRUE(GetBytesProperty(u"tolv", u"vip_level", &level, sizeof(level)));
  EXPECT_EQ(level.value, 1);
  EXPECT_EQ(level.icon[0], 0);
}

}  // namespace
}  // namespace tolvid
