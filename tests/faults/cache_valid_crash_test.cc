// A host killed after it saved the data files of a sign-in but before it
// marked the cache valid: the files on disk are whole, yet the next sign-in
// must not trust them and fetches the lists again. A host that completed
// leaves files the next sign-in trusts (the control case).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "signin_fixture.h"

#ifndef VEK_SIGNIN_HOST
#error "VEK_SIGNIN_HOST must be defined"
#endif

namespace faulttest {
namespace {

// One run of the signing-in host with its standard output on a pipe.
class HostProcess {
 public:
  explicit HostProcess(const std::string& mode) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      execl(VEK_SIGNIN_HOST, VEK_SIGNIN_HOST, mode.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~HostProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ >= 0) close(out_);
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // The next output line (without its newline); empty when none came within
  // 60 s or the output ended.
  std::string NextLine() {
    std::string line;
    char c = 0;
    while (true) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 60000) != 1 || read(out_, &c, 1) != 1) return {};
      if (c == '\n') return line;
      line += c;
    }
  }
  void Kill() { kill(pid_, SIGKILL); }
  // The wait status.
  int Wait() {
    int status = -1;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

class CacheValidCrashTest : public SignInFixture {
 protected:
  void SetUp() override {
    SignInFixture::SetUp();
    // The host of this sign-in is the child; this process's instance comes
    // back for the sign-in after it.
    login_->Stop(kKey);
  }
};

TEST_F(CacheValidCrashTest, KilledBeforeTheCacheIsMarkedValidTheNextSignInRefetches) {
  struct Case {
    const char* mode;
    bool killed;
    std::vector<std::string> refetched;  // by the sign-in after the host's
  } cases[] = {
      {"stop-before-cache-valid", true, {"task-", "privilege-", "message.js"}},
      {"complete", false, {}},
  };
  const std::vector<int32_t> catalogue = CatalogueTaskIds();
  const std::vector<std::string> files = DataFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    {
      HostProcess host(c.mode);
      const std::string line = host.NextLine();
      if (c.killed) {
        ASSERT_EQ(line, "stopped");
        // The lists were saved whole before the host stopped.
        for (size_t i = 2; i < files.size(); ++i) {
          EXPECT_TRUE(IsWholeDataFile(files[i])) << files[i];
        }
        host.Kill();
        const int status = host.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_FALSE(tolvid::CLoginExpTask::CacheValid());
      } else {
        EXPECT_EQ(line, "result 1 0");
        const int status = host.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(tolvid::CLoginExpTask::CacheValid());
        // Its result reached this process's client window too.
        nettest::Received got;
        ASSERT_TRUE(client_->WaitFor(tolvid::kNotifySignInResult, ++results_, &got));
      }
    }

    ASSERT_EQ(login_->Start(kKey, 0), 1);
    ClearRequestLog();
    const tolvid::SignInResultRecord result = SignIn();
    EXPECT_EQ(result.success, 1);
    EXPECT_EQ(result.error_code, 0);
    std::vector<std::string> lists;
    for (const std::string& part : FetchedParts()) {
      if (part != "level.js" && part != "percent.js") lists.push_back(part);
    }
    EXPECT_EQ(lists, c.refetched);
    EXPECT_EQ(StoredTaskIds(), catalogue);
    EXPECT_TRUE(tolvid::CLoginExpTask::CacheValid());
    for (const std::string& path : files) EXPECT_TRUE(IsWholeDataFile(path)) << path;
    SignOut();
    login_->Stop(kKey);
  }
}

}  // namespace
}  // namespace faulttest
