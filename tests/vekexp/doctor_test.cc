// vekexp doctor on install folders made for the test: a complete one next to
// a running member service passes every check; the same folder without one
// sibling module fails that check, says how to fix it, and exits non-zero.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "member_service_runner.h"
#include "test_env.h"
#include "vekexp_process.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFiles[] = {"libvekexplogin.so", "libvekplatform.so", "VekNetUL.so",
                                  "VekExpData.so",     "Vekbase.so",        "Vekutil.so",
                                  "VekCommon.so",      "VekLogin.so"};

// An install folder holding every module of the stage except `left_out`.
std::string InstallFolder(const std::string& name, const std::string& left_out) {
  const fs::path folder = fs::path(vektest::TempRoot()) / name;
  fs::create_directories(folder);
  for (const char* file : kFiles) {
    if (file != left_out) {
      fs::copy_file(fs::path(vektest::StageDir()) / file, folder / file,
                    fs::copy_options::overwrite_existing);
    }
  }
  return folder.string();
}

std::map<std::string, Json::Value> Checks(const std::string& out) {
  std::map<std::string, Json::Value> checks;
  std::istringstream lines(out);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  for (std::string line; std::getline(lines, line);) {
    Json::Value e;
    std::string errors;
    EXPECT_TRUE(reader->parse(line.data(), line.data() + line.size(), &e, &errors)) << line;
    checks[e["event"].asString() == "done" ? "done" : e["check"].asString()] = e;
  }
  return checks;
}

TEST(VekexpDoctor, PassesACompleteInstallAndNamesAMissingModule) {
  vektest::MemberServiceRunner service;
  ASSERT_TRUE(service.Start({"--generate", "--tasks", "1", "--privileges", "1"}));
  setenv("VEK_DEPLOY_CONFIG", service.deploy_config().c_str(), 1);

  struct Case {
    std::string left_out;
    int exit_code;
  } cases[] = {{"", 0}, {"VekCommon.so", 1}, {"VekNetUL.so", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left_out);
    const std::string folder =
        InstallFolder("install-" + std::to_string(c.exit_code) + c.left_out, c.left_out);
    const vekexptest::RunResult run =
        vekexptest::RunVekexp({"doctor", "--json", "--library", folder + "/libvekexplogin.so"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    std::map<std::string, Json::Value> checks = Checks(run.out);

    // Without an App Paths value the library's own folder is the install
    // folder, and the doctor says so.
    EXPECT_TRUE(checks["install folder"]["ok"].asBool());
    EXPECT_NE(checks["install folder"]["detail"].asString().find(folder), std::string::npos);
    EXPECT_NE(checks["install folder"]["detail"].asString().find("folder of libvekexplogin.so"),
              std::string::npos);
    EXPECT_TRUE(checks["deployment settings"]["ok"].asBool()) << run.out;
    EXPECT_TRUE(checks["member service 127.0.0.1:" + std::to_string(service.port())]["ok"].asBool())
        << run.out;
    for (const char* file : kFiles) {
      if (std::string(file) == "libvekexplogin.so") continue;
      const Json::Value& check = checks[std::string("module ") + file];
      if (file == c.left_out) {
        EXPECT_FALSE(check["ok"].asBool()) << file;
        EXPECT_NE(check["detail"].asString().find("missing"), std::string::npos);
        EXPECT_FALSE(check["fix"].asString().empty());
      } else {
        EXPECT_TRUE(check["ok"].asBool()) << file << ": " << check["detail"].asString();
        EXPECT_NE(check["detail"].asString().find("version 1.0.0.1"), std::string::npos)
            << check["detail"].asString();
      }
    }
    EXPECT_EQ(checks["done"]["ok"].asBool(), c.exit_code == 0);
  }

  // A service that is gone is a failed check too.
  service.Stop();
  const std::string folder = InstallFolder("install-noservice", "");
  const vekexptest::RunResult run =
      vekexptest::RunVekexp({"doctor", "--library", folder + "/libvekexplogin.so"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("does not answer"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("fix: start it: vekexp serve"), std::string::npos) << run.out;
}

}  // namespace
