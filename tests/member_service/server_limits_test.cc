// The server's own limits: one listener per port, clients that stall in the
// middle of a request, and bodies over the size limit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "member_service_runner.h"
#include "service_client.h"
#include "test_env.h"

extern char** environ;

namespace mstest {
namespace {

// Runs the member service with `args` to its end, standard input at end of
// file (so a service that does start stops again at once); returns the exit
// status and what it wrote to standard error.
int RunToEnd(const std::vector<std::string>& args, std::string* errors) {
  std::vector<std::string> all = {vektest::MemberServicePath(), "--stop-on-stdin-eof"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int err[2];
  if (pipe(err) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(err[1]);
  if (spawned != 0) {
    close(err[0]);
    return -1;
  }
  char buffer[512];
  ssize_t n;
  while ((n = read(err[0], buffer, sizeof buffer)) > 0) errors->append(buffer, n);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(ServerLimitsTest, SecondServiceOnABusyPortIsRefused) {
  vektest::MemberServiceRunner first;
  ASSERT_TRUE(first.Start());
  std::string errors;
  const int status = RunToEnd({"--port", std::to_string(first.port()), "--write-deploy-config",
                               vektest::TempRoot() + "/second_deploy.ini"},
                              &errors);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(errors.find("cannot listen on 127.0.0.1:" + std::to_string(first.port()) +
                        ": the port is in use"),
            std::string::npos)
      << errors;
  // The first service still answers every request.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Get(first.base_url() + "/zucexp/tolv/2.0/ver.js").status, 200);
  }
}

// A raw connection to the service that sends `text` and then nothing.
class RawClient {
 public:
  RawClient(int port, const std::string& text) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ =
        connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  ~RawClient() { close(fd_); }
  bool connected() const { return connected_; }
  // Reads until the service closes the connection (at most `limit`, a guard
  // against a hang); true when it did, `reply` holding what came before.
  bool WaitForClose(std::string* reply, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return true;
      reply->append(buffer, n);
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string StalledPost(size_t announced) {
  return "POST /index.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
         "application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(announced) + "\r\n\r\nmethod=";
}

TEST(ServerLimitsTest, StalledBodyIsDroppedAndFreesItsWorker) {
  vektest::MemberServiceRunner service;
  ASSERT_TRUE(service.Start({"--threads", "2", "--io-timeout-ms", "300"}));
  const std::string file = service.base_url() + "/zucexp/tolv/2.0/ver.js";
  {
    // One stalled client holds one worker; the other serves.
    RawClient stalled(service.port(), StalledPost(100000));
    ASSERT_TRUE(stalled.connected());
    EXPECT_EQ(Get(file).status, 200);
    std::string reply;
    EXPECT_TRUE(stalled.WaitForClose(&reply));
    EXPECT_EQ(reply.find("200 OK"), std::string::npos) << reply;
  }
  {
    // Both workers stalled: a request is served once the stalls are dropped.
    RawClient a(service.port(), StalledPost(100000));
    RawClient b(service.port(), StalledPost(100000));
    ASSERT_TRUE(a.connected() && b.connected());
    EXPECT_EQ(Get(file).status, 200);
    std::string reply;
    EXPECT_TRUE(a.WaitForClose(&reply));
    EXPECT_TRUE(b.WaitForClose(&reply));
  }
}

TEST(ServerLimitsTest, BodyOverTheLimitIsRefused) {
  vektest::MemberServiceRunner service;
  ASSERT_TRUE(service.Start({"--max-body-bytes", "4096", "--io-timeout-ms", "300"}));
  const std::string url = service.base_url() + "/index.php";
  EXPECT_EQ(Post(url, "method=" + std::string(4090, 'x')).status, 413);
  // Announced alone, without the body: refused before any of it is read.
  RawClient announced(service.port(), StalledPost(1 << 30));
  ASSERT_TRUE(announced.connected());
  std::string reply;
  EXPECT_TRUE(announced.WaitForClose(&reply));
  EXPECT_NE(reply.find("HTTP/1.1 413"), std::string::npos) << reply;
  // A body at the limit reaches the handlers.
  const HttpReply within = Post(url, "method=" + std::string(4089, 'x'));
  EXPECT_GT(within.status, 0);
  EXPECT_NE(within.status, 413);
}

}  // namespace
}  // namespace mstest
