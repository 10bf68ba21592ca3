// The member service as a command: what it prints and returns for help,
// version and argument errors, and the request lines of --log-requests, read
// from a running service that answers signed requests with a cookie.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "member_service_runner.h"
#include "service_client.h"
#include "service_options.h"
#include "test_env.h"

extern char** environ;

namespace mstest {
namespace {

constexpr int kWaitMs = 30000;

// A member-service process with pipes on its standard input, output and
// error.
class ServiceProcess {
 public:
  ~ServiceProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) close(fd);
    }
  }

  bool Spawn(const std::vector<std::string>& args) {
    std::vector<std::string> all = {vektest::MemberServicePath()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    if (spawned != 0) pid_ = 0;
    return spawned == 0;
  }

  // Reads standard output up to the next line end; false when none comes.
  bool ReadLine(std::string* line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    size_t end;
    while ((end = out_text_.find('\n')) == std::string::npos) {
      if (!ReadSome(out_, &out_text_, deadline)) return false;
    }
    *line = out_text_.substr(0, end);
    out_text_.erase(0, end + 1);
    return true;
  }

  // Closes standard input (so a service given --stop-on-stdin-eof stops),
  // reads standard output and error to their ends and waits for the exit;
  // the waitpid status, or -1 when the process had to be killed.
  int Finish(std::string* out, std::string* err) {
    close(in_);
    in_ = -1;
    // Standard error is short, so reading standard output first cannot
    // leave the process waiting on a full error pipe.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (ReadSome(out_, &out_text_, deadline)) {
    }
    while (ReadSome(err_, &err_text_, deadline)) {
    }
    *out = out_text_;
    *err = err_text_;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    int status = -1;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return status;
  }

 private:
  // Appends what `fd` has within the deadline; false at its end or at the
  // deadline.
  static bool ReadSome(int fd, std::string* text, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    text->append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = 0;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_text_, err_text_;
};

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(CommandLineTest, HelpVersionAndErrorsPrintAndReturnAsDocumented) {
  const std::string empty = vektest::TempRoot() + "/no_products.ini";
  std::ofstream(empty) << "[keys]\nscore=AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE\n";
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string out;  // standard output, or how it begins when it ends in "..."
    std::string err;  // first line of standard error
  } kCases[] = {
      {{"--help"}, 0, "usage: member-service [--port N] ...", ""},
      {{"--version"}, 0, member_service::ServiceVersionLine() + "\n", ""},
      {{"--x"}, 2, "", "member-service: unknown option \"--x\""},
      {{"--port"}, 2, "", "member-service: missing value for --port"},
      {{"--deploy-config", vektest::TempRoot()},
       2,
       "",
       "member-service: --deploy-config \"" + vektest::TempRoot() +
           "\" names a directory, not a file"},
      // Read, but useless: no product key could be signed for.
      {{"--deploy-config", empty},
       1,
       "",
       "member-service: " + empty +
           " has no [keys.<product key>] section, so no request could be checked"},
  };
  for (const auto& c : kCases) {
    ServiceProcess process;
    ASSERT_TRUE(process.Spawn(c.args));
    std::string out, err;
    const int status = process.Finish(&out, &err);
    ASSERT_TRUE(WIFEXITED(status)) << c.args[0];
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << c.args[0];
    if (c.out.size() > 3 && c.out.compare(c.out.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(out.rfind(c.out.substr(0, c.out.size() - 3), 0), 0u) << out;
      EXPECT_NE(out.find("  --log-requests "), std::string::npos);
    } else {
      EXPECT_EQ(out, c.out) << c.args[0];
    }
    EXPECT_EQ(FirstLine(err), c.err) << c.args[0];
    // An argument error is followed by the usage text.
    if (c.exit_code == 2) {
      EXPECT_NE(err.find("\n" + member_service::ServiceUsage()), std::string::npos) << err;
    }
  }
}

// A signed call of `method` of `service` for `user`, with the cookie values
// as parameters.
std::string SignedQuery(const std::string& config, const User& user, const std::string& method,
                        const std::string& service) {
  const std::string query = "method=" + method + "&zid=" + user.zid + "&app=tolv&appkey=tolv_" +
                            service + "_client&rand=7&ver=1.0.0.1&qc=" + user.q + "&tc=" + user.t;
  return query + "&guid=" + Sign(query, IniValue(config, "keys.tolv", service));
}

TEST(CommandLineTest, LogRequestsPrintsOneLinePerRequestAndNoSecret) {
  const std::string config = vektest::TempRoot() + "/logged_deploy.ini";
  User user;
  user.zid = "200000007";
  user.q = "q-cookie-secret";
  user.t = "t-cookie-secret";
  user.cookie = "Q=" + user.q + "; T=" + user.t;
  ServiceProcess process;
  ASSERT_TRUE(process.Spawn({"--port", "0", "--write-deploy-config", config, "--log-requests",
                             "--stop-on-stdin-eof", "--tasks", "3", "--privileges", "3", "--user",
                             user.zid + ":" + user.cookie + ":" + user.q + ":" + user.t}));
  std::string first;
  ASSERT_TRUE(process.ReadLine(&first));
  const std::string prefix = "listening on 127.0.0.1:";
  ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
  const std::string base = "http://127.0.0.1:" + first.substr(prefix.size());

  const std::string good = SignedQuery(config, user, "Exp.getUserExp", "exp");
  HttpReply reply = Get(base + "/index.php?" + good, user.cookie);
  ASSERT_EQ(reply.json["errno"].asInt(), 0) << reply.body;
  // The same call with a signature that does not match.
  const std::string forged = good.substr(0, good.size() - 32) + std::string(32, 'a');
  EXPECT_EQ(Get(base + "/index.php?" + forged, user.cookie).json["errno"].asInt(), 1002);
  EXPECT_EQ(Get(base + "/zucexp/tolv/2.0/ver.js").status, 200);
  ASSERT_EQ(Get(base + "/__control/fail?method=Task.getUserTasksState&kind=close").status, 200);
  EXPECT_NE(Get(base + "/index.php?" + SignedQuery(config, user, "Task.getUserTasksState", "task"),
                user.cookie)
                .curl_code,
            0);

  std::string out, err;
  const int status = process.Finish(&out, &err);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << err;
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Control calls are not request lines.
  ASSERT_EQ(lines.size(), 4u) << out;
  const std::vector<std::vector<std::string>> expected = {
      {" GET /index.php method=Exp.getUserExp user=200000007 status=200 errno=0 took="},
      {" GET /index.php method=Exp.getUserExp user=200000007 status=200 errno=1002 took="},
      {" GET /zucexp/tolv/2.0/ver.js user=- status=200 took="},
      {" GET /index.php method=Task.getUserTasksState user=200000007 status=dropped fault=close "
       "took="},
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const std::string& part : expected[i]) {
      EXPECT_NE(lines[i].find(part), std::string::npos) << lines[i];
    }
  }
  // No cookie value, signature or key in any line.
  std::vector<std::string> secrets = {"cookie-secret", good.substr(good.size() - 32),
                                      std::string(32, 'a')};
  for (const char* service : {"exp", "task", "priv", "track", "profile"}) {
    secrets.push_back(IniValue(config, "keys.tolv", service));
  }
  for (const std::string& line : lines) {
    for (const std::string& secret : secrets) {
      ASSERT_FALSE(secret.empty());
      EXPECT_EQ(line.find(secret), std::string::npos) << line << " holds " << secret;
    }
  }
}

TEST(CommandLineTest, ServiceLogsOnAfterItsOutputIsClosed) {
  // The runner reads the first line and closes its end of standard output.
  vektest::MemberServiceRunner runner;
  ASSERT_TRUE(runner.Start({"--log-requests", "--tasks", "3"}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Get(runner.base_url() + "/zucexp/tolv/2.0/ver.js").status, 200);
  }
  const int status = runner.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace mstest
