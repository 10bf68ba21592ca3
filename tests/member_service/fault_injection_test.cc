// The control API's faults as a client sees them, bad input, the request log
// and a clean stop while a delayed request is in flight.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "service_fixture.h"

namespace mstest {
namespace {

using FaultInjectionTest = ServiceTest;

// Each case arms a rule for two requests of one method, sends another method through, uses the
// rule up with the same signed query, and sends that query once more to see the healthy answer.
// The rule has to be spent within its own case, or it would spill into the next one.
TEST_F(FaultInjectionTest, EachFaultShowsAsTheClientWouldSeeIt) {
  const Caller c = caller();
  const std::string query = c.Query("Exp.getUserExp", {});
  // "&guid=" is 6 characters long, so the text from there to the end is the guid. This holds
  // because the guid is the last parameter when a query is built without extra ones.
  const std::string guid = query.substr(query.find("&guid=") + 6);
  struct Case {
    const char* fault;
    std::function<void(const HttpReply&)> check;
  } cases[] = {
      {"kind=close",
       [](const HttpReply& r) {
         // libcurl gives CURLE_GOT_NOTHING when the connection closes before a byte of the reply,
         // and CURLE_RECV_ERROR when it is reset instead. Timing can decide between them, so both
         // count.
         EXPECT_TRUE(r.curl_code == CURLE_GOT_NOTHING || r.curl_code == CURLE_RECV_ERROR)
             << r.curl_code;
       }},
      {"kind=cut",
       [](const HttpReply& r) {
         EXPECT_TRUE(r.curl_code == CURLE_PARTIAL_FILE || r.curl_code == CURLE_RECV_ERROR)
             << r.curl_code;
       }},
      {"kind=http500", [](const HttpReply& r) { EXPECT_EQ(r.status, 500); }},
      {"kind=errno&code=1101", [](const HttpReply& r) { EXPECT_EQ(r.json["errno"], 1101); }},
      {"kind=nonjson",
       [](const HttpReply& r) {
         EXPECT_EQ(r.status, 200);
         EXPECT_FALSE(r.is_json);
       }},
      {"kind=array", [](const HttpReply& r) { EXPECT_TRUE(r.json.isArray()); }},
      {"kind=noguid",
       [](const HttpReply& r) {
         EXPECT_EQ(r.json["errno"], 0);
         EXPECT_FALSE(r.json.isMember("guid"));
       }},
      {"kind=wrongguid",
       [&guid](const HttpReply& r) {
         EXPECT_EQ(r.json["errno"], 0);
         EXPECT_NE(r.json["guid"].asString(), guid);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fault);
    Control(std::string("fail?method=Exp.getUserExp&count=2&") + k.fault);
    // Another method is not touched.
    EXPECT_EQ(c.Call("Publish.getVer", {{"force", "0"}}).json["errno"], 0);
    for (int i = 0; i < 2; ++i) k.check(Get(Url("/index.php?" + query), User().cookie));
    const HttpReply healthy = Get(Url("/index.php?" + query), User().cookie);
    EXPECT_EQ(healthy.json["errno"], 0);
    EXPECT_EQ(healthy.json["guid"].asString(), guid);
  }
  // Faults by path hit catalogue files too; a prefix ends with "*".
  Control("fail?path=/zucexp/tolv/*&kind=http500");
  // This path lies outside the prefix, so it must neither fail nor use up the rule, which has no
  // count and is spent by the one request after it.
  EXPECT_EQ(Get(Url("/zucexp/pel/2.0/ver.js")).status, 200);
  EXPECT_EQ(Get(Url("/zucexp/tolv/2.0/ver.js")).status, 500);
  EXPECT_EQ(Get(Url("/zucexp/tolv/2.0/ver.js")).status, 200);
}

// An "each" rule fails the first request of each call (a method, or a path
// naming none) and serves its repeats, for as many calls as its count.
TEST_F(FaultInjectionTest, EachRuleFailsOnlyTheFirstRequestOfEachCall) {
  Control("fail?kind=http500&each=1&count=2");
  const Caller c = caller();
  const std::string exp = Url("/index.php?" + c.Query("Exp.getUserExp", {}));
  EXPECT_EQ(Get(exp, User().cookie).status, 500);
  EXPECT_EQ(Get(exp, User().cookie).json["errno"], 0);
  // A request without a method is told apart by its path, so this is the second and last call that
  // count=2 covers.
  EXPECT_EQ(Get(Url("/zucexp/tolv/2.0/ver.js")).status, 500);
  EXPECT_EQ(Get(Url("/zucexp/tolv/2.0/ver.js")).status, 200);
  EXPECT_EQ(c.Call("Publish.getVer", {{"force", "0"}}).json["errno"], 0);  // past the count
}

TEST_F(FaultInjectionTest, LatencyDelaysTheChosenMethod) {
  Control("latency?method=Exp.getUserExp&ms=300");
  const Caller c = caller();
  // The clock starts after the control request, so only the call itself is measured. There is no
  // upper bound, since a slow machine may add any amount.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c.Call("Exp.getUserExp").json["errno"], 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  Control("latency?method=Exp.getUserExp&ms=0");
}

TEST_F(FaultInjectionTest, BadInputGetsAnErrorAndTheServiceKeepsServing) {
  const User user;
  struct Case {
    std::string target;
    int expected_errno;  // 0: an HTTP error instead
    long expected_status;
  } cases[] = {
      {"/index.php?method=Exp.getUserExp&zid", 1001, 200},
      {"/index.php?method=Exp.getUserExp&zid=1&zid=2", 1001, 200},
      {"/index.php?method=Exp.getUserExp&zid=%FF%FE", 1001, 200},
      {"/index.php?method=Exp.getNothing&zid=1", 1004, 200},
      {"/index.php?zid=1", 1001, 200},
      {"/index.php?%%%&&&==", 1001, 200},
      {"/api.php?o=HubApi&m=other&zids=1&grpKey=gamevip", 1004, 200},
      {"/score?&zid=1", 1002, 200},
      {"/no/such/path", 0, 404},
  };
  for (const Case& k : cases) {
    const HttpReply reply = Get(Url(k.target), user.cookie);
    EXPECT_EQ(reply.status, k.expected_status) << k.target;
    if (k.expected_errno != 0) {
      EXPECT_EQ(reply.json["errno"], k.expected_errno) << k.target;
    }
  }
  // A body over 1 MiB is refused with 413.
  EXPECT_EQ(Post(Url("/score"), std::string((1 << 20) + 10, 'a')).status, 413);
  // Deeply nested and oversized parameters.
  const Caller c = caller();
  // The profile has to exist first: without it setUserProfile answers 7002, and the 1001 for the
  // nested brackets would not be seen.
  ASSERT_EQ(c.Call("Profile.addUserProfile").json["errno"], 0);
  EXPECT_EQ(c.Call("Profile.setUserProfile", {{"profile", std::string(2000, '[')}}).json["errno"],
            1001);
  EXPECT_EQ(c.Call("Task.setUserTaskDone", {{"ext", std::string(2000, '{')}, {"taskid", "1001"}})
                .json["errno"],
            1001);
  EXPECT_EQ(c.Call("Exp.getUserExp").json["errno"], 0);

  // The control API holds a bounded number of pending fault rules.
  for (int i = 0; i < 1024; ++i) {
    // No request goes to these paths, so no rule is spent and all 1024 (/none0 to /none1023) stay
    // pending; the next one is the 1025th and gets 400.
    ASSERT_EQ(Get(Url("/__control/fail?kind=http500&path=/none" + std::to_string(i))).status, 200);
  }
  EXPECT_EQ(Get(Url("/__control/fail?kind=http500&path=/one-more")).status, 400);
  Control("clear-faults");
  EXPECT_EQ(Get(Url("/__control/fail?kind=http500&path=/one-more")).status, 200);
}

TEST_F(FaultInjectionTest, LogRecordsRequestsWithoutCookieValues) {
  Control("log/clear");
  Control("config?demand_cookie_params=1");
  const Caller c = caller();
  // The q and t values also travel as plain parameters here, so the log has to keep them out of
  // the recorded parameters as well as the cookie.
  const std::string extra = "&qc=" + User().q + "&tc=" + User().t;
  ASSERT_EQ(c.Call("Task.getUserTasksState", {{"taskids", "1001"}}, extra).json["errno"], 0);
  Get(Url("/zucexp/tolv/2.0/level.js"));
  const Json::Value log = Control("log");
  // Control requests are not logged: config and log were called after the clear, yet only the
  // method call and the file appear.
  ASSERT_EQ(log["entries"].size(), 2u);
  const Json::Value& call = log["entries"][0];
  EXPECT_EQ(call["method"], "Task.getUserTasksState");
  EXPECT_EQ(call["path"], "/index.php");
  EXPECT_EQ(call["signature"], "ok");
  EXPECT_EQ(call["cookie"], "user:" + User().zid);
  // Parameters in the order they were sent, cookie values after the guid.
  std::vector<std::string> names;
  for (const Json::Value& p : call["params"]) names.push_back(p[0].asString());
  EXPECT_EQ(names, (std::vector<std::string>{"method", "zid", "app", "appkey", "rand", "ver", "mid",
                                             "taskids", "guid", "qc", "tc"}));
  const Json::Value& file = log["entries"][1];
  EXPECT_EQ(file["cookie"], "none");
  EXPECT_EQ(file["signature"], "none");
  // No cookie text or value appears anywhere in the log.
  std::ostringstream text;
  text << log;
  EXPECT_EQ(text.str().find(User().q), std::string::npos);
  EXPECT_EQ(text.str().find(User().t), std::string::npos);
  EXPECT_EQ(Control("log?since=" + log["next"].asString())["entries"].size(), 0u);
}

// POST of a multipart form with the fields `fields` (name, value); the HTTP
// status, or 0 when no reply came.
long PostMultipart(const std::string& url,
                   const std::vector<std::pair<std::string, std::string>>& fields) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return 0;
  curl_mime* mime = curl_mime_init(curl);
  for (const auto& [name, value] : fields) {
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, name.c_str());
    curl_mime_data(part, value.data(), value.size());
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  // Unary plus turns the lambda into a function pointer, which a variadic call like
  // curl_easy_setopt needs. Returning the full size tells libcurl that the data was taken; a
  // smaller number would abort the transfer, and without a callback the body would go to standard
  // output.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION,
      +[](char*, size_t size, size_t count, void*) { return size * count; });
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_mime_free(mime);
  curl_easy_cleanup(curl);
  return status;
}

TEST_F(FaultInjectionTest, LogIsBoundedInBytesAndKeepsTheNewest) {
  Control("log/clear");
  // The position is read after the clear and used as a base, so the test does not rely on the
  // numbering starting again at 0.
  const uint64_t first = Control("log")["next"].asUInt64();
  // Multipart score forms of almost 1 MiB: each is logged with its fields.
  const int posts = 40;
  for (int i = 0; i < posts; ++i) {
    // 40 pads of 1,000,000 bytes make 40,000,000 bytes, more than 32 MiB (33,554,432), so the
    // oldest entries have to go. Each form stays below the 1 MiB body limit (1,048,576) and so is
    // not refused with 413.
    ASSERT_EQ(PostMultipart(Url("/score"), {{"n", std::to_string(i)},
                                            {"pad", std::string(1000000, 'a' + i % 26)}}),
              200);
  }
  const Json::Value log = Control("log?since=" + std::to_string(first));
  // Dropped entries keep their numbers: "next" moves by 40 even though fewer entries are left.
  EXPECT_EQ(log["next"].asUInt64(), first + posts);
  const Json::Value& entries = log["entries"];
  ASSERT_GE(entries.size(), 1u);
  EXPECT_LT(entries.size(), static_cast<unsigned>(posts));  // about 32 MiB are kept
  const Json::Value& newest = entries[entries.size() - 1];
  ASSERT_EQ(newest["form"].size(), 2u);
  // The form lacks a zid, a level and a sign and is refused, yet it is logged with its fields in
  // full.
  EXPECT_EQ(newest["errno"].asInt(), 1001);
  EXPECT_EQ(newest["form"][0][1].asString(), std::to_string(posts - 1));
  EXPECT_EQ(newest["form"][1][1].asString().size(), 1000000u);
}

TEST_F(FaultInjectionTest, SettingsFileIsPrivateAndReusable) {
  struct stat info {};
  ASSERT_EQ(stat(runner_.deploy_config().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string exp_key = IniValue(runner_.deploy_config(), "keys.tolv", "exp");
  EXPECT_EQ(exp_key.size(), 32u);
  EXPECT_EQ(exp_key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(IniValue(runner_.deploy_config(), "hosts", "static"),
            "127.0.0.1:" + std::to_string(runner_.port()));
  // A second service reading the same file accepts the same signatures.
  vektest::MemberServiceRunner second;
  ASSERT_TRUE(second.Start({"--deploy-config", runner_.deploy_config()}));
  // The query is signed through the first service's caller, so its acceptance shows that the
  // second service works with the same keys.
  const std::string query = caller().Query("Exp.getUserExp", {});
  EXPECT_EQ(Get(second.base_url() + "/index.php?" + query, User().cookie).json["errno"], 0);
}

TEST_F(FaultInjectionTest, StopsCleanlyWithADelayedRequestInFlight) {
  // Without a method the delay applies to the file request as well. 60 s is far above the 8 s
  // allowed for stopping, so waiting the delay out would fail the test.
  Control("latency?ms=60000");
  const std::string url = Url("/zucexp/tolv/2.0/ver.js");
  // launch::async starts the request at once on its own thread; a deferred one would not run until
  // get(), and the wait below would never see it in flight.
  auto pending = std::async(std::launch::async, [url] { return Get(url); });
  // Wait until the request has arrived and is being delayed.
  ASSERT_TRUE(
      vektest::WaitUntil([&] { return Get(Url("/__control/log")).json["in_flight"] == 1; }));
  const auto start = std::chrono::steady_clock::now();
  const int status = runner_.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_NE(pending.get().status, 200);
}

}  // namespace
}  // namespace mstest
