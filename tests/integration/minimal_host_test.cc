// The example host run as a user runs it: its own process, the library found
// beside itself (no registry value, no host name), the local member service
// over real HTTP. Its exit code and output say whether the sign-in worked.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "member_service_runner.h"
#include "test_env.h"

extern char** environ;

namespace {

struct HostRun {
  int exit_code = -1;
  std::string output;
};

// Runs the example host with the service's deployment settings; its exit
// code and standard output.
HostRun RunMinimalHost(const std::string& deploy_config) {
  setenv("VEK_DEPLOY_CONFIG", deploy_config.c_str(), 1);
  const std::string out = vektest::TempRoot() + "/minimal_host.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = VEK_MINIMAL_HOST;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  HostRun run;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  }
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  run.output = text.str();
  return run;
}

TEST(MinimalHostTest, SignsTheDemoUserInAndReportsAFailedSignIn) {
  struct Case {
    std::vector<std::string> service_args;
    int exit_code;
    std::string output_start;
  } cases[] = {
      {{"--generate"}, 0, "signed in: product tolv, account 100000001"},
      // A service that knows another user only refuses the demo account.
      {{"--generate", "--user", "100000002:Q=a; T=b:a:b"}, 1, "sign-in failed: error kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service_args.size());
    vektest::MemberServiceRunner service;
    ASSERT_TRUE(service.Start(c.service_args));
    const HostRun run = RunMinimalHost(service.deploy_config());
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_EQ(run.output.rfind(c.output_start, 0), 0u) << run.output;
  }
}

}  // namespace
