// Security checks end to end: texts from client windows and from the host
// cannot add request parameters or headers (the member service's request log
// shows what arrived); a launched program gets its arguments without a
// shell; the error log of a whole session holds no key, secret or cookie
// value.
#include <atomic>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "flows/flow_calls.h"
#include "platform/process.h"
#include "signin_fixture.h"
#include "support/launch.h"
#include "support/share_data.h"

#ifndef VEK_ARGS_HELPER
#error "VEK_ARGS_HELPER must be defined"
#endif

namespace faulttest {
namespace {

namespace fs = std::filesystem;

// The names of a logged request's parameters, form fields and headers.
std::multiset<std::string> Names(const Json::Value& entry, const char* what) {
  std::multiset<std::string> names;
  for (const Json::Value& pair : entry[what]) names.insert(pair[0].asString());
  return names;
}

std::string Value(const Json::Value& entry, const char* what, const std::string& name) {
  for (const Json::Value& pair : entry[what]) {
    if (pair[0].asString() == name) return pair[1].asString();
  }
  return "<none>";
}

class SecurityTest : public SignInFixture {
 protected:
  // Sends a profile write from the client window to the instance's window
  // (on a thread of its own while this thread pumps) and waits for its 802.
  bool WriteProfile(const std::u16string& name, const std::u16string& value) {
    tolvid::SetProfileRequest request{};
    request.size = sizeof(request);
    platform::CopyToArray(name, request.name, std::size(request.name));
    platform::CopyToArray(value, request.value, std::size(request.value));
    int32_t hwnd = 0;
    tolvid::GetIntProperty(kKey, u"msg_handle", &hwnd);
    std::atomic<int> sent{-1};
    std::thread sender([&] {
      sent.store(VekSendCopyData(static_cast<VekHwnd>(hwnd), client_->hwnd(),
                                 tolvid::kReqSetProfile, &request, sizeof(request), 5000, nullptr));
    });
    while (sent.load() < 0) VekPumpMessages(5);
    sender.join();
    nettest::Received got;
    return sent.load() == 1 && client_->WaitFor(tolvid::kNotifyProfileWrite, ++writes_, &got);
  }

  // Every logged request of `method`.
  std::vector<Json::Value> Requests(const std::string& method) {
    std::vector<Json::Value> out;
    const Json::Value log = Control("log");
    for (const Json::Value& entry : log["entries"]) {
      if (entry["method"].asString() == method) out.push_back(entry);
    }
    return out;
  }

  // No logged request carries a header or parameter named "X-Injected" or
  // "injected", nor a header value with a line break.
  void ExpectNothingInjected() {
    const Json::Value log = Control("log");
    for (const Json::Value& entry : log["entries"]) {
      for (const char* what : {"headers", "params", "form"}) {
        for (const Json::Value& pair : entry[what]) {
          const std::string name = pair[0].asString();
          EXPECT_NE(platform::Utf8ToUtf16(name), u"X-Injected") << entry["path"].asString();
          EXPECT_NE(name, "injected") << entry["path"].asString();
          if (std::string(what) == "headers") {
            EXPECT_EQ(pair[1].asString().find_first_of("\r\n"), std::string::npos) << name;
          }
        }
      }
    }
  }

  size_t writes_ = 0;
};

TEST_F(SecurityTest, ClientTextsCannotAddParametersOrHeaders) {
  ASSERT_EQ(SignIn().success, 1);
  ASSERT_TRUE(WriteProfile(u"nick", u"plain"));
  const std::vector<Json::Value> baseline = Requests("Profile.setUserProfile");
  ASSERT_FALSE(baseline.empty());
  const std::multiset<std::string> params = Names(baseline.back(), "params");
  const std::multiset<std::string> form = Names(baseline.back(), "form");
  const std::multiset<std::string> headers = Names(baseline.back(), "headers");

  struct Case {
    std::u16string name;
    std::u16string value;
    bool exact;  // the service stores the value as sent (no valid %XX in it)
  } cases[] = {
      {u"nick", u"a&injected=1", true},
      {u"nick", u"x=1&zid=2&method=Exp.getUserExp", true},
      {u"nick", u"100% sure, %zz", true},
      {u"nick&injected=1", u"v", true},
      {u"nick", u"line\r\nX-Injected: 1\r\n\r\nGET / HTTP/1.1", true},
      {u"nick", u"#frag+plus sp", true},
      // A valid escape travels as it is and the service decodes it inside
      // the one parameter: still no parameter of its own.
      {u"nick", u"%26injected%3D1", false},
  };
  for (const Case& c : cases) {
    const std::string name = platform::Utf16ToUtf8(c.name);
    const std::string value = platform::Utf16ToUtf8(c.value);
    SCOPED_TRACE(name + " = " + value);
    ClearRequestLog();
    ASSERT_TRUE(WriteProfile(c.name, c.value));
    const std::vector<Json::Value> sets = Requests("Profile.setUserProfile");
    ASSERT_FALSE(sets.empty());
    for (const Json::Value& entry : sets) {
      EXPECT_EQ(Names(entry, "params"), params);
      EXPECT_EQ(Names(entry, "form"), form);
      EXPECT_EQ(Names(entry, "headers"), headers);
      EXPECT_EQ(entry["signature"].asString(), "ok");
      if (c.exact) {
        EXPECT_EQ(Value(entry, "params", "profile"),
                  platform::Utf16ToUtf8(tolvid::ProfileRequestText(c.name, c.value)));
      }
    }
    if (c.exact) {
      EXPECT_EQ(Control(std::string("state?zid=") + nettest::kZid)["profile"][name].asString(),
                value);
    }
    ExpectNothingInjected();
  }
}

// The host's account record is outside input too: a cookie with a line
// break is never sent, and "&" in a cookie value stays inside its parameter.
TEST_F(SecurityTest, AccountTextsCannotAddParametersOrHeaders) {
  struct Case {
    const char* cookie;
    const char* q;
  } cases[] = {
      {"Q=q-777; T=t-777\r\nX-Injected: 1", nettest::kQ},
      {"Q=q-777; T=t-777\nX-Injected: 1", nettest::kQ},
      {nettest::kCookie, "q-777&injected=1"},
  };
  // The service asks for the cookie values as parameters too ("qc", "tc").
  ASSERT_TRUE(Control("config?demand_cookie_params=1")["ok"].asBool());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cookie + std::string(" / ") + c.q);
    ClearRequestLog();
    tolvid::UserAccountRecord record = Account();
    platform::CopyToArray(platform::Utf8ToUtf16(c.cookie), record.cookie_text,
                          std::size(record.cookie_text));
    platform::CopyToArray(platform::Utf8ToUtf16(c.q), record.first_cookie,
                          std::size(record.first_cookie));
    EXPECT_EQ(login_->SignIn(kKey, record, 0), 1);
    nettest::Received got;
    ASSERT_TRUE(client_->WaitFor(tolvid::kNotifySignInResult, ++results_, &got));
    EXPECT_EQ(got.As<tolvid::SignInResultRecord>().success, 0);
    ExpectNothingInjected();
    SignOut();
  }
  // The real account still signs in.
  EXPECT_EQ(SignIn().success, 1);
}

TEST(LaunchTest, ArgumentsReachTheProgramVerbatimWithoutAShell) {
  const std::string root = vektest::TempRoot();
  const std::string out = root + "/launched.out";
  const std::vector<std::string> arguments = {
      "a; touch " + root + "/by-semicolon",
      "b | touch " + root + "/by-pipe",
      "$(touch " + root + "/by-substitution)",
      "`touch " + root + "/by-backquote`",
      "it's \"double\" and 'single'",
      "x > " + root + "/by-redirect",
      "back\\slash\\\\ \\\"",
      "",
  };
  std::u16string line = platform::QuoteCommandLineArgument(platform::Utf8ToUtf16(out));
  for (const std::string& argument : arguments) {
    line += u" " + platform::QuoteCommandLineArgument(platform::Utf8ToUtf16(argument));
  }
  const std::u16string program = platform::Utf8ToUtf16(VEK_ARGS_HELPER);
  ASSERT_EQ(tolvid::LaunchProgram(line.c_str(), program.c_str()), 1);
  ASSERT_TRUE(vektest::WaitUntil([&] { return fs::exists(out); }, std::chrono::seconds(10)));
  std::string expected;
  for (const std::string& argument : arguments) expected += argument + "\n";
  EXPECT_EQ(ReadText(out), expected);
  for (const char* made :
       {"by-semicolon", "by-pipe", "by-substitution", "by-backquote", "by-redirect"}) {
    EXPECT_FALSE(fs::exists(root + "/" + made)) << made;
  }
}

// The secrets of this session: the cookie texts and every key and secret of
// the deployment settings.
std::vector<std::string> Secrets(const std::string& deploy_config) {
  std::vector<std::string> secrets = {nettest::kCookie, nettest::kQ, nettest::kT, "q-777", "t-777"};
  std::istringstream lines(ReadText(deploy_config));
  std::string line;
  bool secret_section = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind('[', 0) == 0) {
      secret_section = line.rfind("[keys", 0) == 0 || line == "[login]";
    } else if (secret_section && line.find('=') != std::string::npos) {
      const std::string value = line.substr(line.find('=') + 1);
      if (!value.empty()) secrets.push_back(value);
    }
  }
  return secrets;
}

TEST_F(SecurityTest, ErrorLogOfAWholeSessionHoldsNoSecret) {
  // Failures on the way, so that the error paths write their lines too: a
  // refused data file, a reply that is not JSON.
  ASSERT_EQ(SignIn().success, 1);
  SignOut();
  for (const std::string& path : DataFiles()) fs::resize_file(path, 100);
  ASSERT_TRUE(Control("fail?method=Task.getUserTasksState&kind=nonjson")["ok"].asBool());
  EXPECT_EQ(SignIn().success, 0);
  ASSERT_EQ(SignIn().success, 1);
  // An award, a profile write (its first attempt failing), a privilege fetch.
  const std::vector<int32_t> tasks = CatalogueTaskIds();
  ASSERT_FALSE(tasks.empty());
  EXPECT_EQ(login_->DoAction(kKey, 100, tasks[0], 0, 0), 0);
  ASSERT_TRUE(Control("fail?method=Profile.setUserProfile&kind=close")["ok"].asBool());
  EXPECT_TRUE(WriteProfile(u"nick", u"Neo"));
  EXPECT_TRUE(WriteProfile(u"nick", u"Neo"));
  // A cookie refused for its line break.
  tolvid::UserAccountRecord bad = Account();
  platform::CopyToArray(u"Q=q-777\r\nT=t-777", bad.cookie_text, std::size(bad.cookie_text));
  SignOut();
  EXPECT_EQ(login_->SignIn(kKey, bad, 0), 1);
  nettest::Received got;
  EXPECT_TRUE(client_->WaitFor(tolvid::kNotifySignInResult, ++results_, &got));
  SignOut();
  EXPECT_EQ(SignIn().success, 1);
  ClearRequestLog();
  login_->Stop(kKey);
  login_ = nullptr;

  const std::string log = ReadText(ErrorLogPath());
  EXPECT_FALSE(log.empty()) << "the failures wrote no line";
  const std::vector<std::string> secrets = Secrets(service_.deploy_config());
  ASSERT_GE(secrets.size(), 10u);
  for (const std::string& secret : secrets) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace faulttest
