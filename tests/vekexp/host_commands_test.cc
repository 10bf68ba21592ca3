// vekexp inspect and vekexp client against a product signed in by this test
// process, which hosts the library as a suite process does: the member
// service serves a small generated catalogue of fixed sizes, so what inspect
// prints is known record for record.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <signal.h>
#include <stdlib.h>

#include <deque>
#include <memory>
#include <sstream>

#include "member_service_runner.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "test_env.h"
#include "tolvid/platform.h"
#include "tolvid/tolvid.h"
#include "vekexp_process.h"

namespace {

using vekexptest::RunVekexp;
using vekexptest::VekexpProcess;

// Signs an account in to the library inside the test process, then runs vekexp beside it to read
// the published state or to exchange messages with the product. VekexpHost prepares this in a
// fixed order: member service, settings and registry value, client window, library start, sign-in.
// Collect stores the code of each copy-data message in received_, and PumpUntil pumps messages
// until the wanted code is there. The tests parse the output of vekexp with Parse and ByEvent and
// compare it with the sizes and the account given to the service.
constexpr char kZid[] = "100000555";
constexpr char kQ[] = "hostq-5f1e2d3c4b5a";
constexpr char kT[] = "hostt-0a9b8c7d6e5f";

// A line that does not parse fails the test but still returns a value, so the caller goes on to
// its own checks.
Json::Value Parse(const std::string& line) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(reader->parse(line.data(), line.data() + line.size(), &value, &errors)) << line;
  return value;
}

// Events are keyed by name, so a later event replaces an earlier one of the same name. Asking the
// returned map for a name that never came adds a null value, whose fields read as 0 or empty text.
std::map<std::string, Json::Value> ByEvent(const std::string& out) {
  std::map<std::string, Json::Value> events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const Json::Value e = Parse(line);
    events[e["event"].asString()] = e;
  }
  return events;
}

// Records the notifications of this process's own client window.
struct Received {
  // Codes are added in order of arrival and none is removed, so waiting for a code that has come
  // once already succeeds at once.
  std::deque<uint32_t> codes;
};

// The user pointer is the Received given to VekCreateWindow. The message is checked first because
// lparam is read as a VekCopyData pointer only for VEK_WM_COPYDATA.
intptr_t Collect(VekHwnd, uint32_t msg, uintptr_t, intptr_t lparam, void* user) {
  if (msg == VEK_WM_COPYDATA) {
    static_cast<Received*>(user)->codes.push_back(
        static_cast<uint32_t>(reinterpret_cast<const VekCopyData*>(lparam)->code));
  }
  return 0;
}

// googletest builds a new fixture for each test, so each one has its own service, window and
// sign-in, and a sign-out in one test does not reach the next.
class VekexpHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same cookie text and the same two values go to the service through --user and into the
    // sign-in record below, so both sides must be changed together.
    const std::string cookie = std::string("Q=") + kQ + "; T=" + kT;
    ASSERT_TRUE(service_.Start({"--generate", "--tasks", "3", "--privileges", "4", "--messages",
                                "4", "--levels", "5", "--user",
                                std::string(kZid) + ":" + cookie + ":" + kQ + ":" + kT}));
    // The path is taken from the service after it has started, and is set before the library is
    // created.
    setenv("VEK_DEPLOY_CONFIG", service_.deploy_config().c_str(), 1);
    ASSERT_TRUE(platform::RegWriteString(
        platform::Hive::kLocalMachine,
        u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vektolv.exe", u"Path",
        platform::Utf8ToUtf16(vektest::StageDir())));
    // The window has to exist before the sign-in, since the result awaited at the end of SetUp
    // arrives through its callback.
    window_ = VekCreateWindow(u"JxVekExpClient", u"JxVekExpClient_tolv", Collect, &received_);
    ASSERT_NE(window_, 0u);
    login_ = CreateExpLogin();
    ASSERT_NE(login_, nullptr);
    ASSERT_EQ(login_->Start(u"tolv", 0), 1);

    // The braces zero the whole record, so fields not filled in below are zero.
    tolvid::UserAccountRecord record{};
    record.account_type = 1;
    platform::CopyToArray(platform::Utf8ToUtf16(kZid), record.account_id,
                          std::size(record.account_id));
    platform::CopyToArray(platform::Utf8ToUtf16(cookie), record.cookie_text,
                          std::size(record.cookie_text));
    platform::CopyToArray(platform::Utf8ToUtf16(kQ), record.first_cookie,
                          std::size(record.first_cookie));
    platform::CopyToArray(platform::Utf8ToUtf16(kT), record.second_cookie,
                          std::size(record.second_cookie));
    // A return of 1 does not finish the sign-in. The test may start only after the result
    // notification has come, so SetUp waits for it.
    ASSERT_EQ(login_->SignIn(u"tolv", record, 0), 1);
    ASSERT_TRUE(PumpUntil(tolvid::kNotifySignInResult)) << "no 791";
  }

  // googletest calls this even when an ASSERT in SetUp failed, so the library and the window may
  // not exist yet. The product is stopped while its client window is still there.
  void TearDown() override {
    if (login_ != nullptr) login_->Stop(u"tolv");
    if (window_ != 0) VekDestroyWindow(window_);
  }

  // Pumps until this process's client window got `code` (bounded).
  bool PumpUntil(uint32_t code) {
    return vektest::WaitUntil(
        [&] {
          // Callbacks run while messages are pumped, so the wait has to pump by itself. The whole
          // list is searched in each round, which also finds a code that came before the wait
          // began.
          VekPumpMessages(5);
          for (const uint32_t got : received_.codes) {
            if (got == code) return true;
          }
          return false;
        },
        std::chrono::seconds(30));
  }

  std::string Library() const { return vektest::StageDir() + "/libvekexplogin.so"; }

  vektest::MemberServiceRunner service_;
  // The window's callback holds a pointer to this member. TearDown destroys the window while the
  // fixture is still alive, so the pointer does not outlast it.
  Received received_;
  VekHwnd window_ = 0;
  tolvid::IVekExpLogin* login_ = nullptr;
};

TEST_F(VekexpHost, InspectDecodesTheKnownCatalogue) {
  const vekexptest::RunResult run =
      RunVekexp({"inspect", "--product", "tolv", "--json", "--library", Library()});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  std::map<std::string, Json::Value> events = ByEvent(run.out);

  const Json::Value& props = events["properties"];
  EXPECT_EQ(props["zid"].asString(), kZid);
  EXPECT_EQ(props["login_status"].asInt(), 1);
  EXPECT_EQ(props["level"].asInt(), 1);
  EXPECT_NE(props["msg_handle"].asInt64(), 0);

  // Tasks 1001 to 1003 with the experience the generator gives them (5 + i),
  // none done yet today.
  const Json::Value& tasks = events["tasks"];
  EXPECT_EQ(tasks["status"].asString(), "ok");
  EXPECT_EQ(tasks["count"].asInt(), 3);
  ASSERT_EQ(tasks["items"].size(), 3u);
  // The third record, at i = 2, must have id 1003, name "Task 1003" and 5 + 2 = 7 experience, the
  // same values as the "+7 exp" line expected in the text form.
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    const Json::Value& t = tasks["items"][i];
    EXPECT_EQ(t["id"].asInt(), 1001 + static_cast<int>(i));
    EXPECT_EQ(t["name"].asString(), "Task " + std::to_string(1001 + i));
    EXPECT_EQ(t["exp"].asInt(), 5 + static_cast<int>(i));
    EXPECT_EQ(t["finished"].asInt(), 0);
    EXPECT_EQ(t["todaytimes"].asInt(), 0);
  }

  // Privileges 5001 to 5004, each with a daily state: none held yet.
  const Json::Value& privileges = events["privileges"];
  EXPECT_EQ(privileges["status"].asString(), "ok");
  // The count is compared with the number of records listed, not with a fixed 4.
  EXPECT_EQ(privileges["count"].asInt(), static_cast<int>(privileges["items"].size()));
  ASSERT_FALSE(privileges["items"].empty());
  // Starting at 5000 lets 5001 through as the lowest id. Each id must be greater than the one
  // before and at most 5004, so duplicates and a wrong order both fail.
  int previous = 5000;
  for (const Json::Value& p : privileges["items"]) {
    const int id = p["id"].asInt();
    EXPECT_GT(id, previous);
    EXPECT_LE(id, 5004);
    previous = id;
    EXPECT_EQ(p["name"].asString(), "Privilege " + std::to_string(id));
    EXPECT_EQ(p["getstate"].asInt(), 0) << id;
  }

  // The four messages are counted; only those whose conditions pass follow.
  const Json::Value& messages = events["messages"];
  EXPECT_EQ(messages["status"].asString(), "ok");
  EXPECT_EQ(messages["count"].asInt(), 4);
  // The list may be shorter than the count, or even empty. A message that is listed must refer to
  // one of the three generated tasks.
  for (const Json::Value& m : messages["items"]) {
    EXPECT_EQ(m["title"].asString(), "Message " + std::to_string(m["id"].asInt()));
    EXPECT_GE(m["taskid"].asInt(), 1001);
    EXPECT_LE(m["taskid"].asInt(), 1003);
  }

  // The text form lists the same records.
  const vekexptest::RunResult text =
      RunVekexp({"inspect", "--product", "tolv", "--library", Library()});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  for (const char* expected : {"tasks: 3 in the catalogue, 3 published", "1001  Task 1001  +5 exp",
                               "1003  Task 1003  +7 exp", "zid = \"100000555\""}) {
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
  }
  // No cookie value reaches the output.
  EXPECT_EQ(run.out.find(kQ), std::string::npos);
  EXPECT_EQ(text.out.find(kT), std::string::npos);
}

// Only "tolv" is started in SetUp, so "pel" has no data. That is a normal answer for inspect: exit
// code 0, properties without a field, and the task status "missing".
TEST_F(VekexpHost, InspectOfAProductThatPublishedNothing) {
  const vekexptest::RunResult run =
      RunVekexp({"inspect", "--product", "pel", "--json", "--library", Library()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::map<std::string, Json::Value> events = ByEvent(run.out);
  EXPECT_TRUE(events["properties"].getMemberNames().size() == 1u) << run.out;  // "event" only
  EXPECT_EQ(events["tasks"]["status"].asString(), "missing");
}

TEST_F(VekexpHost, ClientPrintsTheNotificationsOfItsProductUntilStopped) {
  VekexpProcess client;
  ASSERT_TRUE(client.Start({"client", "--product", "tolv", "--json", "--library", Library()}));
  // The test waits for "ready" before signing out; otherwise the notification could be sent before
  // the client is registered, and the next read would wait in vain.
  const std::optional<std::string> ready = client.NextLine();
  ASSERT_TRUE(ready.has_value());
  const Json::Value r = Parse(*ready);
  ASSERT_EQ(r["event"].asString(), "ready") << *ready;
  EXPECT_TRUE(r["registered"].asBool());

  // The 5 is the reason, and it must come back unchanged in the "reason" field printed by the
  // other process.
  login_->SignOut(u"tolv", 5);
  const std::optional<std::string> line = client.NextLine();
  ASSERT_TRUE(line.has_value());
  const Json::Value n = Parse(*line);
  EXPECT_EQ(n["event"].asString(), "notification");
  EXPECT_EQ(n["code"].asInt(), 792);
  EXPECT_EQ(n["name"].asString(), "sign_out");
  EXPECT_EQ(n["reason"].asInt(), 5);
  EXPECT_EQ(n["was_not_signed_in"].asInt(), 0);
  EXPECT_EQ(n["account_id"].asString(), kZid);
  EXPECT_EQ(client.Signal(SIGTERM), 0) << "SIGTERM ends the client cleanly";
}

TEST_F(VekexpHost, ClientSendsOneRequestAndPrintsTheAnswers) {
  VekexpProcess client;
  ASSERT_TRUE(client.Start({"client", "--product", "tolv", "--json", "--library", Library(),
                            "--wait-ms", "20000", "--send", "793", "1001"}));
  std::vector<Json::Value> lines;
  bool answered = false;
  // Other notifications may come before the answer, so lines are read until code 794. A line
  // without a code reads as 0 and does not match. The 30000 ms limit is longer than the client's
  // own 20000 ms wait, and a read that gives no line ends the loop with answered still false.
  while (const std::optional<std::string> line = client.NextLine(30000)) {
    lines.push_back(Parse(*line));
    if (lines.back()["code"].asInt() == 794) {
      answered = true;
      break;
    }
  }
  ASSERT_TRUE(answered);
  // The shortest good run has three lines: ready, the reply to the sent request, and the 794
  // notification.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0]["event"].asString(), "ready");
  EXPECT_EQ(lines[1]["event"].asString(), "reply");
  EXPECT_TRUE(lines[1]["delivered"].asBool());
  EXPECT_EQ(lines.back()["task_id"].asInt(), 1001);
  EXPECT_EQ(lines.back()["result"].asInt(), 1);
  // The amount is the experience of the task that was asked for: task 1001 is the first in the
  // catalogue and gives 5.
  EXPECT_EQ(lines.back()["amount"].asInt(), 5);
  EXPECT_EQ(client.Signal(SIGINT), 0);

  // A request the protocol does not have is refused before anything is sent.
  const vekexptest::RunResult bad =
      RunVekexp({"client", "--product", "tolv", "--library", Library(), "--send", "794"});
  // 794 is the code of the answer, not of a request, so it is refused as a bad command line with
  // exit code 2.
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("unknown request code 794"), std::string::npos) << bad.err;
}

}  // namespace
