// The member service's command line, parsed in process: every wrong,
// contradictory or wrong-kind argument is refused with one line naming it,
// every option lands in its field, and the help and usage texts agree.
// Also the request printer: lines are one line each, held until the first
// line is out, and never wait for a reader that does not read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "request_printer.h"
#include "service_options.h"
#include "test_env.h"

namespace mstest {
namespace {

using member_service::ParseServiceOptions;
using member_service::ServiceCommand;
using member_service::ServiceOptions;

// Supplies the files and folder that the cases name. SetUp runs before each test of the class,
// which works because create_directories accepts an existing folder and ofstream truncates an
// existing file.
class ServiceOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = vektest::TempRoot() + "/options";
    std::filesystem::create_directories(root_ + "/dir");
    std::ofstream(root_ + "/settings.ini") << "[keys.tolv]\n";
    std::ofstream(root_ + "/users.txt") << "1:Q=a; T=b:a:b\n2:Q=c; T=d:c:d\n";
    std::ofstream(root_ + "/bad_users.txt") << "# users\nnot a user\n";
  }

  // Parses `args` with "$" in each replaced by the fixture's folder.
  ServiceCommand Parse(std::vector<std::string> args, ServiceOptions* options,
                       std::string* error) const {
    // `args` is a copy, so the callers' tables keep their "$". Just the first "$" of an argument
    // is replaced, so an argument can hold one path.
    for (std::string& arg : args) {
      const size_t at = arg.find('$');
      if (at != std::string::npos) arg.replace(at, 1, root_);
    }
    return ParseServiceOptions(args, options, error);
  }

  std::string root_;
};

TEST_F(ServiceOptionsTest, RefusesEachWrongArgumentWithALineNamingIt) {
  // "W" stands for a valid "--write-deploy-config", so that the case fails
  // on its own argument and not on the missing settings file.
  const std::string W = "--write-deploy-config=$/out.ini";
  // Each row pairs arguments with the whole message, so wording and quoting are checked too. Some
  // rows mark boundaries: after "--port", "--tasks" counts as a missing value, while "-1" is taken
  // as the value and fails the range; 65536 is one past the top; the newline in "1\n2" must come
  // back as \x0a, which keeps the message on one line.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } kCases[] = {
      {{"--x", W}, "unknown option \"--x\""},
      {{"--port=1", "--bogus=2", W}, "unknown option \"--bogus\""},
      {{"serve", W}, "unexpected argument \"serve\" (every argument is an option)"},
      {{W, "--port"}, "missing value for --port"},
      {{"--port", "--tasks", "3", W}, "missing value for --port"},
      {{"--port=", W}, "missing value for --port"},
      {{"--port", "65536", W}, "--port wants a number 0..65535, not \"65536\""},
      {{"--port", "-1", W}, "--port wants a number 0..65535, not \"-1\""},
      {{"--port=8o", W}, "--port wants a number 0..65535, not \"8o\""},
      {{"--port", "99999999999999999999", W},
       "--port wants a number 0..65535, not \"99999999999999999999\""},
      {{"--threads", "0", W}, "--threads wants a number 1..4096, not \"0\""},
      {{"--levels", "10001", W}, "--levels wants a number 0..10000, not \"10001\""},
      {{"--io-timeout-ms", "1\n2", W}, "--io-timeout-ms wants a number 1..600000, not \"1\\x0a2\""},
      {{"--port", "1", "--port", "2", W}, "--port is given more than once"},
      {{"--generate=yes", W}, "--generate takes no value"},
      {{"--deploy-config", "$/dir"}, "--deploy-config \"$/dir\" names a directory, not a file"},
      {{"--deploy-config", "$/none.ini"}, "--deploy-config \"$/none.ini\" does not exist"},
      {{"--deploy-config", "$/settings.ini/x"},
       "--deploy-config \"$/settings.ini/x\" cannot be read: Not a directory"},
      {{"--write-deploy-config", "$/dir"},
       "--write-deploy-config \"$/dir\" names a directory, not a file"},
      {{"--write-deploy-config", "$/no/such.ini"},
       "--write-deploy-config \"$/no/such.ini\" is in a directory that does not exist ($/no)"},
      {{"--catalogue", "$/settings.ini", W},
       "--catalogue \"$/settings.ini\" names a file, not a directory"},
      {{"--catalogue", "$/none", W}, "--catalogue \"$/none\" does not exist"},
      {{"--write-catalogue", "$/settings.ini", W},
       "--write-catalogue \"$/settings.ini\" names a file, not a directory"},
      {{"--users", "$/dir", W}, "--users \"$/dir\" names a directory, not a file"},
      {{"--users", "$/bad_users.txt", W}, "--users: $/bad_users.txt:2: expected zid:cookie:q:t"},
      {{"--user", "1:Q=a", W}, "--user wants zid:cookie:q:t with no empty part, not \"1:Q=a\""},
      {{"--catalogue", "$/dir", "--generate", W},
       "--catalogue and --generate contradict each other: serve a folder or a generated "
       "catalogue"},
      {{"--generate", "--catalogue", "$/dir", W},
       "--catalogue and --generate contradict each other: serve a folder or a generated "
       "catalogue"},
      {{"--messages", "3", "--catalogue", "$/dir", "--tasks", "4", W},
       "--messages sizes a generated catalogue and cannot be used with --catalogue"},
      {{}, "one of --deploy-config or --write-deploy-config is required"},
      {{"--port", "0"}, "one of --deploy-config or --write-deploy-config is required"},
  };
  for (const auto& c : kCases) {
    std::string expected = c.error;
    // An expected message can hold several "$", as the one ending in "($/no)" does, so the loop
    // replaces them all. It relies on root_ having no "$" of its own.
    for (size_t at; (at = expected.find('$')) != std::string::npos;) expected.replace(at, 1, root_);
    ServiceOptions options;
    std::string error;
    EXPECT_EQ(Parse(c.args, &options, &error), ServiceCommand::kRefuse) << expected;
    EXPECT_EQ(error, expected);
  }
}

TEST_F(ServiceOptionsTest, EveryOptionLandsInItsField) {
  ServiceOptions o;
  std::string error;
  // Mixes "--name=value" with "--name value", since both forms must reach the fields. SetUp does
  // not create $/new: a folder to write a catalogue to may be missing, unlike one given to
  // --catalogue. A refusal ends the test here, as the fields below would then mean nothing.
  ASSERT_EQ(Parse({"--port=8123",
                   "--deploy-config",
                   "$/settings.ini",
                   "--write-deploy-config",
                   "$/written.ini",
                   "--generate",
                   "--tasks",
                   "7",
                   "--privileges=8",
                   "--messages",
                   "0",
                   "--levels",
                   "9",
                   "--write-catalogue",
                   "$/new/catalogue",
                   "--user",
                   "5:Q=x:y; T=z:qx:tz",
                   "--users",
                   "$/users.txt",
                   "--threads",
                   "3",
                   "--io-timeout-ms",
                   "250",
                   "--max-body-bytes",
                   "1073741824",
                   "--demand-cookie-params",
                   "--log-requests",
                   "--stop-on-stdin-eof"},
                  &o, &error),
            ServiceCommand::kServe)
      << error;
  EXPECT_EQ(o.port, 8123);
  EXPECT_EQ(o.deploy_config, root_ + "/settings.ini");
  EXPECT_EQ(o.write_deploy_config, root_ + "/written.ini");
  EXPECT_EQ(o.catalogue_dir, "");
  EXPECT_EQ(o.write_catalogue_dir, root_ + "/new/catalogue");
  EXPECT_EQ(o.size.tasks, 7);
  EXPECT_EQ(o.size.privileges, 8);
  EXPECT_EQ(o.size.messages, 0);
  EXPECT_EQ(o.size.levels, 9);
  // One user comes from --user and two from the file. In "5:Q=x:y; T=z:qx:tz" the cookie has a
  // colon of its own: the zid ends at the first colon and the last two colons set off q and t,
  // which leaves "Q=x:y; T=z".
  ASSERT_EQ(o.users.size(), 3u);  // in the order given
  EXPECT_EQ(o.users[0].zid, "5");
  EXPECT_EQ(o.users[0].cookie, "Q=x:y; T=z");
  EXPECT_EQ(o.users[2].zid, "2");
  EXPECT_EQ(o.service.threads, 3);
  EXPECT_EQ(o.service.io_timeout_ms, 250);
  EXPECT_EQ(o.service.max_body_bytes, size_t{1} << 30);
  EXPECT_TRUE(o.service.demand_cookie_params);
  EXPECT_TRUE(o.log_requests);
  EXPECT_TRUE(o.stop_on_stdin_eof);

  // A catalogue folder to serve, and a folder to copy it to.
  ServiceOptions served;
  // --write-catalogue goes with either source, but --generate and --tasks clash with --catalogue,
  // so this needs a second parse. A separate ServiceOptions keeps the first parse's values out of
  // it.
  ASSERT_EQ(Parse({"--catalogue", "$/dir", "--write-catalogue", "$/copy", "--write-deploy-config",
                   "$/w.ini"},
                  &served, &error),
            ServiceCommand::kServe)
      << error;
  EXPECT_EQ(served.catalogue_dir, root_ + "/dir");
  EXPECT_FALSE(served.log_requests);
}

// The later rows also hold something that would otherwise decide the result: an unknown option, a
// bad port, or --version, which --help beats even when it comes second. No row names a settings
// file, so that requirement must give way too.
TEST_F(ServiceOptionsTest, HelpAndVersionWinOverEveryOtherArgument) {
  const struct {
    std::vector<std::string> args;
    ServiceCommand command;
  } kCases[] = {
      {{"--help"}, ServiceCommand::kHelp},
      {{"--bogus", "-h"}, ServiceCommand::kHelp},
      {{"--version", "--help"}, ServiceCommand::kHelp},
      {{"--port", "x", "--version"}, ServiceCommand::kVersion},
  };
  for (const auto& c : kCases) {
    ServiceOptions options;
    std::string error;
    EXPECT_EQ(Parse(c.args, &options, &error), c.command) << c.args.back();
  }
  EXPECT_EQ(member_service::ServiceVersionLine().rfind("member-service ", 0), 0u);
}

TEST_F(ServiceOptionsTest, UsageNamesEveryOptionTheHelpDescribes) {
  const std::string help = member_service::ServiceHelp();
  const std::string usage = member_service::ServiceUsage();
  ASSERT_EQ(help.rfind("usage: member-service", 0), 0u);
  // Matches a name just at the start of a line indented by two spaces, so options mentioned inside
  // running text are not collected. The capture leaves out the newline and the spaces.
  const std::regex option_line("\n  (--[a-z-]+)");
  std::set<std::string> described;
  for (std::sregex_iterator it(help.begin(), help.end(), option_line), end; it != end; ++it) {
    described.insert((*it)[1]);
  }
  // The first option and the last, so the pattern is known to match.
  EXPECT_EQ(described.count("--port"), 1u);
  EXPECT_EQ(described.count("--version"), 1u);
  for (const std::string& option : described) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
    // Every described option is one the parser knows.
    ServiceOptions options;
    std::string error;
    // The returned command is ignored because an option on its own may be refused for another
    // reason, as "--port" is for its missing value. Just the unknown-option message counts here.
    Parse({option}, &options, &error);
    EXPECT_EQ(error.find("unknown option"), std::string::npos) << option;
  }
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

// A complete entry for the tests to alter. The cookie's user and the zid parameter differ,
// 100000001 against 999, so a printed line shows which of them was used.
member_service::RequestLogEntry Entry() {
  member_service::RequestLogEntry e;
  e.http_method = "GET";
  e.path = "/index.php";
  e.method = "Exp.getUserExp";
  e.cookie = "user:100000001";
  e.params = {{"zid", "999"}, {"guid", "0123456789abcdef0123456789abcdef"}};
  e.status = 200;
  e.error = 1003;
  e.json_reply = true;
  e.time_ms = 1767225600123;  // 2026-01-01T00:00:00.123Z
  e.elapsed_us = 2345;
  return e;
}

TEST(RequestLineTest, OneBoundedLineWithoutQueryValues) {
  EXPECT_EQ(member_service::FormatRequestLine(Entry()),
            "2026-01-01T00:00:00.123Z GET /index.php method=Exp.getUserExp user=100000001 "
            "status=200 errno=1003 took=2.345ms");

  // Without a cookie user the zid sent names the user; a dropped connection
  // and its fault show; a reply that is no JSON object has no errno.
  member_service::RequestLogEntry dropped = Entry();
  dropped.cookie = "none";
  // A status of 0 prints as "dropped". The entry's error is still 1003, so it is json_reply alone
  // that removes the errno.
  dropped.status = 0;
  dropped.json_reply = false;
  dropped.fault = "close";
  EXPECT_EQ(member_service::FormatRequestLine(dropped),
            "2026-01-01T00:00:00.123Z GET /index.php method=Exp.getUserExp user=999 "
            "status=dropped fault=close took=2.345ms");

  // Request text cannot break the line or make it unbounded.
  member_service::RequestLogEntry hostile = Entry();
  // This path tries to start a second line and is over 10000 characters long. Space, CR, LF and
  // "%" come out as %20, %0D, %0A and %25; escaping "%" as well keeps the printer's own escapes
  // distinct from any that were sent.
  hostile.path = "/a b\r\nGET /forged%" + std::string(10000, 'x');
  hostile.method.clear();
  hostile.cookie = "unknown";
  hostile.params = {{"zid", "\x1b[2J"}};
  const std::string line = member_service::FormatRequestLine(hostile);
  EXPECT_EQ(line.find_first_of("\r\n\x1b"), std::string::npos) << line;
  EXPECT_NE(line.find(" /a%20b%0D%0AGET%20/forged%25xxx"), std::string::npos) << line;
  // The "..." marks where the path was cut, and "user=" follows it directly because an empty
  // method is left out altogether. ESC is escaped, while the plain characters "[2J" stay.
  EXPECT_NE(line.find("... user=%1B[2J status=200"), std::string::npos) << line;
  EXPECT_LT(line.size(), 400u);
}

// A pipe whose write end the printer writes to.
struct Pipe {
  Pipe() {
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // Just the read end is made non-blocking, so Drain can stop at an empty pipe although the
    // write end is still open. The write end is left blocking here, so a printer that simply
    // waited for room would hang the test.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  // Everything written so far.
  std::string Drain() {
    std::string text;
    char buffer[4096];
    // An empty pipe gives -1 (EAGAIN), which ends the loop. A test can therefore drain repeatedly,
    // and each call returns what came since the last.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }
  int fds[2];
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(RequestPrinterTest, FirstLineComesFirstAndOnlyWhenAskedForRequests) {
  // Declared before the printer so that it is destroyed after it: the descriptors stay open for as
  // long as the printer exists.
  Pipe out;
  member_service::CRequestPrinter printer(out.fds[1], true);
  member_service::RequestLogEntry early = Entry();
  early.path = "/early";
  printer.Print(early);  // a request answered before the first line is out
  // The early request must be held, neither written nor lost: it turns up as lines[1] below, after
  // the listening line.
  EXPECT_EQ(out.Drain(), "");
  ASSERT_TRUE(printer.Begin("listening on 127.0.0.1:1"));
  printer.Print(Entry());
  const std::vector<std::string> lines = Lines(out.Drain());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "listening on 127.0.0.1:1");
  EXPECT_NE(lines[1].find(" /early "), std::string::npos);
  EXPECT_NE(lines[2].find(" /index.php "), std::string::npos);

  // With false, requests are discarded both before and after Begin, but the listening line is
  // still written. Comparing the exact text shows that nothing else was.
  Pipe quiet;
  member_service::CRequestPrinter silent(quiet.fds[1], false);
  silent.Print(Entry());
  ASSERT_TRUE(silent.Begin("listening on 127.0.0.1:2"));
  silent.Print(Entry());
  EXPECT_EQ(quiet.Drain(), "listening on 127.0.0.1:2\n");
}

// One line of this entry takes 112 bytes with its newline, so 5000 of them need 560000 bytes
// against the 65536 a pipe holds by default on Linux, which is room for about 585. The rest must
// be dropped and counted without blocking the caller.
TEST(RequestPrinterTest, AReaderThatDoesNotReadNeverHoldsARequest) {
  Pipe out;
  member_service::CRequestPrinter printer(out.fds[1], true);
  ASSERT_TRUE(printer.Begin("listening on 127.0.0.1:1"));
  // Far more than a pipe holds (64 KiB); each call returns although nobody
  // reads.
  const size_t printed = 5000;
  for (size_t i = 0; i < printed; ++i) printer.Print(Entry());
  const std::vector<std::string> before = Lines(out.Drain());
  // At least one request line must get through and at least one must be left out, or the count
  // below would prove nothing.
  ASSERT_GT(before.size(), 1u);
  ASSERT_LT(before.size(), printed);
  EXPECT_EQ(before[0], "listening on 127.0.0.1:1");
  // Once read again, the next line is preceded by the count left out.
  printer.Print(Entry());
  const std::vector<std::string> after = Lines(out.Drain());
  ASSERT_EQ(after.size(), 2u);
  // Subtracting 1 takes off the listening line, which is no request. If 585 request lines had
  // arrived, the count would be 5000 - 585 = 4415. The match also needs lines to be dropped whole,
  // since a partial one would upset the count or spoil this line.
  EXPECT_EQ(after[0], "(" + std::to_string(printed - (before.size() - 1)) +
                          " request lines left out: the output was not read fast enough)");
  EXPECT_EQ(after[1], member_service::FormatRequestLine(Entry()));
}

}  // namespace
}  // namespace mstest
