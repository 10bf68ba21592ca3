// The member-service runner as every service test uses it, on each system:
// the service answers at base_url(), the folders the test names (in the
// system's own form) are the ones the service writes, and Stop() reports how
// the service ended as a waitpid status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "member_service_runner.h"
#include "net_test_env.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MemberServiceRunnerTest, ServiceWritesTheTestsFoldersAndStopsCleanly) {
  // '\' separators on Windows, so the folder reaches the service in the
  // form a Windows test usually writes.
  const fs::path catalogue = fs::path(vektest::TempRoot() + "/written-catalogue").make_preferred();
  fs::create_directories(catalogue);
  vektest::MemberServiceRunner runner;
  ASSERT_TRUE(runner.Start({"--write-catalogue", catalogue.string()}));
  EXPECT_GT(runner.pid(), 0);
  EXPECT_NE(ReadFile(runner.deploy_config()).find("127.0.0.1:" + std::to_string(runner.port())),
            std::string::npos);
  EXPECT_FALSE(fs::is_empty(catalogue));
  EXPECT_TRUE(nettest::Control(runner.base_url(), "log").isObject());

  EXPECT_EQ(runner.Stop(), 0);  // exited with 0 on SIGTERM
  EXPECT_EQ(runner.port(), 0);
  EXPECT_EQ(runner.pid(), 0);
  EXPECT_EQ(runner.Stop(), -1);
}

TEST(MemberServiceRunnerTest, KillEndsTheServiceAndStopReportsTheSignal) {
  vektest::MemberServiceRunner runner;
  ASSERT_TRUE(runner.Start());
  const std::string url = runner.base_url() + "/__control/log";
  ASSERT_FALSE(nettest::HttpGet(url).empty());
  ASSERT_TRUE(runner.Kill());
  const int status = runner.Stop();
  EXPECT_EQ(status & 0x7f, 9) << status;  // ended by SIGKILL (Linux's number)
  EXPECT_EQ(nettest::HttpGet(url), "");
  EXPECT_FALSE(runner.Kill());
}

TEST(MemberServiceRunnerTest, RefusedStartLeavesTheRunnerReusable) {
  vektest::MemberServiceRunner runner;
  EXPECT_FALSE(runner.Start({"--levels", "many"}));
  EXPECT_EQ(runner.pid(), 0);
  EXPECT_EQ(runner.port(), 0);
  ASSERT_TRUE(runner.Start());
  EXPECT_FALSE(runner.Start()) << "one service per runner";
  EXPECT_EQ(runner.Stop(), 0);
}

}  // namespace
