// The member-service broker that Windows test programs use, driven over its
// socket as they drive it: drive paths reach the service as the Unix paths of
// the Wine prefix, stop and kill report the waitpid status, bad requests get
// an error and leave the broker serving, and a closed connection ends the
// service.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "member_service_runner.h"
#include "test_env.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs the broker program with `args`; its exit code (-1 when it failed).
int RunBroker(std::vector<std::string> args) {
  args.insert(args.begin(), VEK_MEMBER_SERVICE_BROKER);
  std::vector<char*> raw;
  for (std::string& arg : args) raw.push_back(arg.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class Connection {
 public:
  explicit Connection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) Close();
  }
  ~Connection() { Close(); }
  bool connected() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void Send(const std::string& text) {
    ASSERT_EQ(send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }
  // The next reply line; "<closed>" when the broker closed the connection.
  std::string Reply() {
    std::string line;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) return "<no reply>";
      char c;
      const ssize_t n = read(fd_, &c, 1);
      if (n <= 0) return "<closed>";
      if (c == '\n') return line;
      line += c;
    }
  }
  std::string Ask(const std::string& line) {
    Send(line + "\n");
    return Reply();
  }
  // Sends the arguments and "start"; the reply.
  std::string Start(const std::vector<std::string>& args) {
    for (const std::string& arg : args) Send("arg " + arg + "\n");
    return Ask("start");
  }

 private:
  int fd_ = -1;
};

// "started <port> <pid>" -> pid (0 for another reply).
pid_t PidOf(const std::string& reply) {
  int port = 0;
  long pid = 0;
  if (std::sscanf(reply.c_str(), "started %d %ld", &port, &pid) != 2) return 0;
  return static_cast<pid_t>(pid);
}

class MemberServiceBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    // A Wine prefix whose drive Q: is a folder of the test.
    const std::string prefix = vektest::TempRoot() + "/prefix";
    drive_ = vektest::TempRoot() + "/drive-q";
    fs::create_directories(prefix + "/dosdevices");
    fs::create_directories(drive_ + "/sub");
    fs::create_directory_symlink(drive_, prefix + "/dosdevices/q:");
    setenv("WINEPREFIX", prefix.c_str(), 1);
    folder_ = vektest::TempRoot() + "/broker";
    ASSERT_EQ(RunBroker({"start", vektest::MemberServicePath(), folder_}), 0);
    std::ifstream in(folder_ + "/port");
    ASSERT_TRUE(in >> port_);
  }
  void TearDown() override { EXPECT_EQ(RunBroker({"stop", folder_}), 0); }

  std::string drive_;
  std::string folder_;
  int port_ = 0;
};

TEST_F(MemberServiceBroker, DrivePathsReachTheServiceAndStopReportsTheStatus) {
  Connection client(port_);
  ASSERT_TRUE(client.connected());
  const std::string reply = client.Start({"--port", "0", "--write-deploy-config",
                                          "Q:\\sub\\deploy.ini", "--write-catalogue", "q:/sub"});
  ASSERT_NE(PidOf(reply), 0) << reply;
  std::ifstream deploy(drive_ + "/sub/deploy.ini");
  const std::string text((std::istreambuf_iterator<char>(deploy)),
                         std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("127.0.0.1:" + reply.substr(8, reply.find(' ', 8) - 8)), std::string::npos);
  EXPECT_GT(std::distance(fs::directory_iterator(drive_ + "/sub"), fs::directory_iterator()), 1);
  EXPECT_EQ(client.Ask("stop"), "stopped 0");
  EXPECT_EQ(client.Ask("stop"), "error not running");

  // The connection runs another service after the first ended.
  Connection again(port_);
  ASSERT_NE(PidOf(again.Start({"--port", "0", "--write-deploy-config", "Q:\\d.ini"})), 0);
  EXPECT_EQ(again.Ask("kill"), "killed");
  EXPECT_EQ(again.Ask("stop"), "stopped " + std::to_string(SIGKILL));
}

TEST_F(MemberServiceBroker, BadRequestsGetAnErrorAndTheBrokerServesOn) {
  Connection client(port_);
  ASSERT_TRUE(client.connected());
  const struct {
    std::string request;
    std::string reply;
  } cases[] = {
      {"hello", "error unknown request"},  {"stop", "error not running"},
      {"kill", "error not running"},       {"", "error unknown request"},
      {"start ", "error unknown request"},
  };
  for (const auto& c : cases) EXPECT_EQ(client.Ask(c.request), c.reply) << c.request;
  // A service that refuses its options.
  EXPECT_EQ(client.Start({"--levels", "many"}), "error the service did not start");
  std::vector<std::string> many(257, "--log-requests");
  EXPECT_EQ(client.Start(many).rfind("error too many arguments", 0), 0u);
  while (client.Reply() != "error the service did not start") {
  }
  // An over-long line ends the connection, and only that one.
  client.Send(std::string(5000, 'a') + "\n");
  EXPECT_EQ(client.Reply(), "<closed>");
  Connection next(port_);
  EXPECT_NE(PidOf(next.Start({"--port", "0", "--write-deploy-config", "Q:\\e.ini"})), 0);
}

TEST_F(MemberServiceBroker, ClosedConnectionEndsTheService) {
  auto client = std::make_unique<Connection>(port_);
  const pid_t pid = PidOf(client->Start({"--port", "0", "--write-deploy-config", "Q:\\f.ini"}));
  ASSERT_NE(pid, 0);
  client.reset();
  // The broker closes the service's standard input and reaps it.
  EXPECT_TRUE(vektest::WaitUntil([&] { return kill(pid, 0) != 0 && errno == ESRCH; },
                                 std::chrono::seconds(20)));
}

}  // namespace
