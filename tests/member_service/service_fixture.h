// A running member service with a small generated catalogue for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "member_service_runner.h"
#include "service_client.h"
#include "test_env.h"

namespace mstest {

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(runner_.Start(Args())); }

  virtual std::vector<std::string> Args() const {
    return {"--tasks", "40", "--privileges", "12", "--messages", "10", "--levels", "20"};
  }

  std::string Url(const std::string& path) const { return runner_.base_url() + path; }
  // A control call; expects it to succeed.
  Json::Value Control(const std::string& what) const {
    HttpReply reply = Get(Url("/__control/" + what));
    EXPECT_EQ(reply.status, 200) << what << ": " << reply.body;
    return reply.json;
  }
  Caller caller() const { return Caller(runner_, User()); }

  vektest::MemberServiceRunner runner_;
};

}  // namespace mstest
