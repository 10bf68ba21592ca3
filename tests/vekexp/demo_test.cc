// vekexp demo as a newcomer runs it: the whole member life against a real
// member service, checked through its JSON events, and the secrets of the
// run (signing keys, login secrets, cookie values) kept out of everything it
// prints and of the library's error log.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "test_env.h"
#include "vekexp_process.h"

namespace {

namespace fs = std::filesystem;
using vekexptest::RunVekexp;

// Runs the vekexp program with different arguments and judges it by its exit code and its captured
// stdout and stderr. On one path, Events turns stdout into a list of JSON values in printed order
// and OfKind picks out those of one kind. On the other, Secrets and ErrorLogs use ReadFile to
// collect values and log text from the run's home folder, and ExpectNoSecret searches the text for
// those values. The files under the home folder are written by the run itself, so they can be read
// only after RunVekexp has returned.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every value of the settings' [keys...] and [login] sections and every
// cookie part of the user table: what must never be shown.
std::vector<std::string> Secrets(const std::string& home) {
  std::vector<std::string> secrets;
  // A file that cannot be opened reads as empty text, so a missing settings file adds nothing
  // here. The minimum count in ExpectNoSecret turns that into a failure.
  std::istringstream settings(ReadFile(home + "/Config/tolvid_deploy.ini"));
  std::string line, section;
  while (std::getline(settings, line)) {
    if (line.rfind("[", 0) == 0) {
      section = line;
      continue;
    }
    // The keys test is a prefix match, so every section whose header starts with "[keys" counts,
    // while the login header must match the whole line. Lines before the first header have an
    // empty section and are passed over.
    const bool secret_section = section.rfind("[keys", 0) == 0 || section == "[login]";
    const size_t eq = line.find('=');
    // The split is at the first '=', so a value that contains '=' itself is kept whole. An empty
    // value is left out because every text contains the empty string.
    if (secret_section && eq != std::string::npos && eq + 1 < line.size()) {
      secrets.push_back(line.substr(eq + 1));
    }
  }
  std::istringstream users(ReadFile(home + "/users.txt"));
  while (std::getline(users, line)) {
    // zid:cookie:q:t; the account id is not a secret.
    std::vector<std::string> parts;
    std::stringstream fields(line);
    for (std::string part; std::getline(fields, part, ':');) parts.push_back(part);
    // Starting at 1 skips the account id. A line such as "1:Q=a; T=b:a:b" adds the whole cookie
    // text, then its parts "a" and "b", then the fields "a" and "b": five entries, with the
    // duplicates kept.
    for (size_t i = 1; i < parts.size(); ++i) {
      secrets.push_back(parts[i]);
      // And each cookie value inside the cookie text ("Q=...; T=...").
      std::stringstream cookie(parts[i]);
      // Splitting at ';' leaves a space before the second pair, as in " T=b", but only the text
      // after '=' is taken, so the space never gets into a value. Fields without '=' add nothing
      // more here.
      for (std::string pair; std::getline(cookie, pair, ';');) {
        if (const size_t eq = pair.find('='); eq != std::string::npos) {
          secrets.push_back(pair.substr(eq + 1));
        }
      }
    }
  }
  return secrets;
}

// The text of every log file of the library under the data folder.
std::string ErrorLogs(const std::string& home, int* files) {
  std::string text;
  *files = 0;
  std::error_code ec;
  // With the error_code overload, a data folder that does not exist gives an empty range instead
  // of an exception, and the result is empty text with a count of 0.
  for (const auto& entry : fs::recursive_directory_iterator(home + "/data", ec)) {
    if (entry.is_regular_file() && entry.path().filename().string().rfind("explogin", 0) == 0) {
      text += ReadFile(entry.path());
      ++*files;
    }
  }
  return text;
}

// Each line must parse by itself. A bad line fails the test without ending it, and its value is
// still added, so the index of an event stays equal to its line position in the output.
std::vector<Json::Value> Events(const std::string& out) {
  std::vector<Json::Value> events;
  std::istringstream lines(out);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  for (std::string line; std::getline(lines, line);) {
    Json::Value event;
    std::string errors;
    EXPECT_TRUE(reader->parse(line.data(), line.data() + line.size(), &event, &errors))
        << "not one JSON object: " << line;
    events.push_back(event);
  }
  return events;
}

// The order of the input is kept, so front() and back() of the result are the first and last event
// of that kind in the run.
std::vector<Json::Value> OfKind(const std::vector<Json::Value>& events, const std::string& kind) {
  std::vector<Json::Value> out;
  for (const Json::Value& e : events) {
    if (e["event"].asString() == kind) out.push_back(e);
  }
  return out;
}

// The values are read afresh from the given home, so the text has to come from a run with the same
// home. The ASSERT checks in here end only this helper; the calling test goes on.
void ExpectNoSecret(const std::string& home, const std::string& what, const std::string& text) {
  const std::vector<std::string> secrets = Secrets(home);
  // The settings hold the signing keys of two products and the login values,
  // the user table a cookie and its two values.
  ASSERT_GE(secrets.size(), 10u) << "the run's settings and user table were not found";
  for (const std::string& secret : secrets) {
    // A very short value could turn up in ordinary output by chance, so a length under 8 is
    // reported by itself instead of giving a misleading match.
    ASSERT_GE(secret.size(), 8u) << secret;
    EXPECT_EQ(text.find(secret), std::string::npos) << what << " shows a secret: " << secret;
  }
}

TEST(VekexpDemo, JsonEventsShowTheWholeMemberLife) {
  const std::string home = vektest::TempRoot() + "/demo-json";
  const vekexptest::RunResult run = RunVekexp({"demo", "--json", "--home", home});
  // Stops here on a failed run, with both outputs in the message, since the event checks below
  // would only repeat the same failure many times.
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::vector<Json::Value> events = Events(run.out);

  const auto signin = OfKind(events, "signin");
  ASSERT_EQ(signin.size(), 1u);
  EXPECT_EQ(signin[0]["code"].asInt(), 791);
  EXPECT_EQ(signin[0]["success"].asInt(), 1);
  EXPECT_EQ(signin[0]["error_code"].asInt(), 0);
  EXPECT_EQ(signin[0]["account_id"].asString(), "100000001");
  // The sign-in's requests were shown as they came, before the result.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["event"].asString(), "begin");
  // Both indexes start at events.size(), which stands for "not found". With "begin" at 0, steps
  // from 1 on and "signin" at 6, the check is 1 < 6; with no step at all first_step stays at the
  // size and the check fails.
  size_t first_step = events.size(), result = events.size();
  for (size_t i = 0; i < events.size(); ++i) {
    const std::string kind = events[i]["event"].asString();
    if (kind == "step" && first_step == events.size()) first_step = i;
    if (kind == "signin") result = i;
  }
  EXPECT_LT(first_step, result);
  bool experience_step = false;
  for (const Json::Value& step : OfKind(events, "step")) {
    // One single step has to meet all three conditions together; the other steps may be of any
    // kind and status.
    experience_step |= step["request"].asString() == "Exp.getUserExp" &&
                       step["step"].asString() == "user experience" &&
                       step["status"].asInt() == 200;
  }
  EXPECT_TRUE(experience_step);

  const auto member = OfKind(events, "member");
  ASSERT_FALSE(member.empty());
  for (const char* field : {"level", "next_level_exp", "level_icon", "percent", "today_exp"}) {
    EXPECT_TRUE(member[0].isMember(field)) << field;
  }
  const auto tasks = OfKind(events, "tasks");
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]["status"].asString(), "ok");
  ASSERT_FALSE(tasks[0]["items"].empty());
  EXPECT_TRUE(tasks[0]["items"][0].isMember("finished")) << "no daily state";

  const auto awards = OfKind(events, "award");
  ASSERT_FALSE(awards.empty());
  for (const Json::Value& award : awards) {
    EXPECT_EQ(award["result"].asInt(), 1);
    EXPECT_GT(award["after"]["today_exp"].asInt(), award["before"]["today_exp"].asInt());
    EXPECT_GT(award["amount"].asInt(), 0);
  }
  // Single awards only have to raise the day's experience. The level is compared from before the
  // first award to after the last, so it may rise at any of them.
  EXPECT_GT(awards.back()["after"]["level"].asInt(), awards.front()["before"]["level"].asInt())
      << "the awards did not move the level";

  const auto got = OfKind(events, "privilege_get");
  ASSERT_FALSE(got.empty());
  // Only the last attempt has to end with the privilege held, so earlier ones may have failed.
  EXPECT_TRUE(got.back()["held"].asBool());
  const auto used = OfKind(events, "privilege_use");
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0]["result"].asInt(), 1);
  const auto read = OfKind(events, "profile_read");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]["value"].asString(), "hello from vekexp");

  const auto signout = OfKind(events, "signout");
  ASSERT_EQ(signout.size(), 1u);
  EXPECT_EQ(signout[0]["was_not_signed_in"].asInt(), 0);
  EXPECT_TRUE(OfKind(events, "error").empty());
  const auto stopped = OfKind(events, "service_stopped");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0]["status"].asInt(), 0);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["event"].asString(), "done");
  EXPECT_TRUE(events.back()["ok"].asBool());
}

TEST(VekexpDemo, NoSecretInAnyOutputOrTheErrorLog) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "plain");
    // Each pass has its own home, so the text of a run is compared with the settings and user
    // table of that same run.
    const std::string home = vektest::TempRoot() + (json ? "/secrets-json" : "/secrets-plain");
    std::vector<std::string> args = {"demo", "--home", home};
    if (json) args.push_back("--json");
    const vekexptest::RunResult run = RunVekexp(args);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    ExpectNoSecret(home, "stdout", run.out);
    ExpectNoSecret(home, "stderr", run.err);
    int files = 0;
    ExpectNoSecret(home, "the error log", ErrorLogs(home, &files));
    if (!json) {
      // Not a terminal: plain text, no colour codes.
      EXPECT_EQ(run.out.find('\033'), std::string::npos);
      EXPECT_NE(run.out.find("every step succeeded"), std::string::npos) << run.out;
    }
  }
}

// The table separates two exit codes: 2 for a command line that is refused, 1 for a well-formed
// command that fails while running, such as a library that cannot be loaded. The messages are
// looked for on stderr only.
TEST(VekexpDemo, ErrorsSayWhatWentWrongAndHowToFixIt) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string says;
  } cases[] = {
      {{"demo", "--library", "/nonexistent/libvekexplogin.so"}, 1, "cannot load"},
      {{"demo", "--port", "70000"}, 2, "bad value for --port"},
      {{"demo", "--bogus"}, 2, "unknown option --bogus"},
      {{"nosuchcommand"}, 2, "unknown command"},
      {{"client"}, 2, "--product"},
      {{"inspect", "--product", "x"}, 2, "2 to 7 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const vekexptest::RunResult run = RunVekexp(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  // Every command answers --help and --version.
  for (const char* command : {"demo", "client", "inspect", "serve", "doctor"}) {
    // Help and version text must come on stdout with exit code 0, and the usage line has to name
    // the command asked for, as in "usage: vekexp demo".
    const vekexptest::RunResult help = RunVekexp({command, "--help"});
    EXPECT_EQ(help.exit_code, 0) << command;
    EXPECT_NE(help.out.find(std::string("usage: vekexp ") + command), std::string::npos);
    const vekexptest::RunResult version = RunVekexp({command, "--version"});
    EXPECT_EQ(version.exit_code, 0) << command;
    EXPECT_EQ(version.out.rfind("vekexp ", 0), 0u) << version.out;
  }
}

TEST(VekexpDemo, APortInUseIsNamedWithItsFix) {
  // A first demo keeps nothing listening; a service of this test takes a port.
  const std::string home = vektest::TempRoot() + "/port-home";
  vekexptest::VekexpProcess serve;
  // Port 0 lets the system choose a free port, so the test cannot collide with a service already
  // running on the machine.
  ASSERT_TRUE(serve.Start({"serve", "--port", "0", "--deploy-config", home + "-settings.ini"}));
  // Reading this line is also the synchronisation: the demo starts only after the service has said
  // that it is listening, so the port is taken by then.
  const std::optional<std::string> line = serve.NextLine();
  ASSERT_TRUE(line.has_value());
  const std::string prefix = "listening on 127.0.0.1:";
  ASSERT_EQ(line->rfind(prefix, 0), 0u) << *line;
  const std::string port = line->substr(prefix.size());
  const vekexptest::RunResult run = RunVekexp({"demo", "--home", home, "--port", port});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("cannot listen on 127.0.0.1:" + port), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--port"), std::string::npos) << run.err;
  // The service is stopped only after the demo has been judged, because the port must stay taken
  // for the whole run.
  EXPECT_EQ(serve.Signal(SIGTERM), 0);
}

}  // namespace
