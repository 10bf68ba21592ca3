// The install folder (by the host program's name, else the HKLM App Paths
// value, else the library's own folder) and the per-user data folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "test_env.h"
#include "test_programs.h"

namespace fs = std::filesystem;

namespace {

// GetInstallFolder(relative) as a fresh process running `program` finds it.
std::string ProbeInstallFolder(const std::string& program, const std::string& relative = "") {
  const std::string out = vektest::TempRoot() + "/probe.out";
  fs::remove(out);
  std::vector<std::string> argv = {program, out, "install"};
  if (!relative.empty()) argv.push_back(relative);
  EXPECT_EQ(supporttest::RunProgram(argv), 0);
  return supporttest::ReadText(out);
}

// The rule and folder a fresh probe process chooses, with its standard error.
struct Choice {
  std::string rule_and_folder;
  std::string standard_error;
};
Choice ProbeChoice(const std::string& own_path = "") {
  const std::string out = vektest::TempRoot() + "/probe.out";
  const std::string err = vektest::TempRoot() + "/probe.err";
  fs::remove(out);
  std::vector<std::string> argv = {supporttest::TestProgram("support_services_child_probe"), out,
                                   "choice"};
  if (!own_path.empty()) argv.push_back(own_path);
  EXPECT_EQ(supporttest::RunProgram(argv, err), 0);
  return {supporttest::ReadText(out), supporttest::ReadText(err)};
}

void SetAppPath(const std::string& path) {
  ASSERT_TRUE(platform::RegWriteString(platform::Hive::kLocalMachine, tolvid::kAppPathsKey,
                                       tolvid::kAppPathsValue, platform::AnsiToWide(path)));
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

TEST(InstallFolderTest, FromTheAppPathsValue) {
  SetAppPath("/opt/suite/");
  const std::string probe = supporttest::TestProgram("support_services_child_probe");
  EXPECT_EQ(ProbeInstallFolder(probe), "/opt/suite");
  EXPECT_EQ(ProbeInstallFolder(probe, "utils\\VekUHelper.exe"), "/opt/suite/utils/VekUHelper.exe");
  EXPECT_EQ(ProbeInstallFolder(probe, "Config\\UserCenter.ini"),
            "/opt/suite/Config/UserCenter.ini");
  EXPECT_EQ(ProbeChoice().rule_and_folder, "App Paths value\t/opt/suite");
}

TEST(InstallFolderTest, HostNamedLikeTheMainProgramInAnyCaseUsesItsOwnFolder) {
  SetAppPath("/opt/elsewhere");
  for (const char* name : {"VEKTOLV", "vektolv", "Vektolv"}) {
    const std::string folder = vektest::TempRoot() + "/suite-" + name;
    fs::create_directories(folder);
    const std::string program = folder + "/" + name;
    fs::copy_file(supporttest::TestProgram("support_services_child_probe"), program,
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(ProbeInstallFolder(program), folder) << name;
  }
  // Only the name counts: "Vektolv.exe" or a longer name is not the main program.
  const std::string other = vektest::TempRoot() + "/suite-other";
  fs::create_directories(other);
  fs::copy_file(supporttest::TestProgram("support_services_child_probe"), other + "/Vektolv.exe");
  EXPECT_EQ(ProbeInstallFolder(other + "/Vektolv.exe"), "/opt/elsewhere");
}

TEST(InstallFolderTest, WithoutHostNameOrValueTheLibrarysOwnFolder) {
  // Linked statically, the library's own file is the probe program; an
  // empty value counts as none.
  const std::string programs = fs::path(supporttest::TestProgram("x")).parent_path().string();
  const char* const values[] = {nullptr, ""};
  for (const char* value : values) {
    if (value != nullptr) SetAppPath(value);
    const Choice choice = ProbeChoice();
    EXPECT_EQ(choice.rule_and_folder, "library folder\t" + programs);
    EXPECT_EQ(choice.standard_error, "");
  }
  EXPECT_EQ(ProbeChoice("/opt/suite/libvekexplogin.so").rule_and_folder,
            "library folder\t/opt/suite");
  EXPECT_EQ(
      ProbeInstallFolder(supporttest::TestProgram("support_services_child_probe"), "VekNetUL.dll"),
      programs + "/VekNetUL.dll");
}

TEST(InstallFolderTest, NoneFoundSaysSoOnceInTheLogAndOnStandardError) {
  const std::string log_folder = vektest::TempRoot() + "/data/Vektolv/TolvId";
  fs::create_directories(log_folder);
  // A library path with no folder: the library's own folder is unknown.
  const Choice choice = ProbeChoice("libvekexplogin.so");
  EXPECT_EQ(choice.rule_and_folder, "none\t");
  EXPECT_EQ(CountOf(choice.standard_error, "\n"), 1u) << choice.standard_error;
  EXPECT_EQ(CountOf(choice.standard_error, "no install folder"), 1u) << choice.standard_error;
  const std::string log = supporttest::ReadText(log_folder + "/explogin.log");
  EXPECT_EQ(CountOf(log, "no install folder"), 1u) << log;
}

TEST(UserDataFolderTest, CreatedUnlessTheLastPartHasADot) {
  const std::string base = vektest::TempRoot() + "/data/Vektolv/tolvid";
  EXPECT_EQ(platform::WideToAnsi(tolvid::GetUserDataFolder()), base);
  EXPECT_TRUE(fs::is_directory(base));

  EXPECT_EQ(platform::WideToAnsi(tolvid::GetUserDataFolder(u"tolv\\cache")), base + "/tolv/cache");
  EXPECT_TRUE(fs::is_directory(base + "/tolv/cache"));

  EXPECT_EQ(platform::WideToAnsi(tolvid::GetUserDataFolder(u"pel\\tolvid.ini")),
            base + "/pel/tolvid.ini");
  EXPECT_FALSE(fs::exists(base + "/pel")) << "nothing is created for a file name";

  for (const char16_t* escape : {u"..", u"..\\..\\outside", u"tolv\\..\\..\\x"}) {
    EXPECT_EQ(tolvid::GetUserDataFolder(escape), u"") << platform::WideToAnsi(escape);
  }
  EXPECT_FALSE(fs::exists(vektest::TempRoot() + "/data/outside"));
  EXPECT_EQ(platform::WideToAnsi(tolvid::GetUserDataFolder(u"tolv\\..\\pel")), base + "/pel");
}

TEST(OwnFolderTest, SiblingModulesSitNextToTheLibrary) {
  // Linked statically, the library's own file is this test program.
  EXPECT_EQ(platform::WideToAnsi(tolvid::GetOwnModulePath()),
            supporttest::TestProgram("support_services_paths_test"));
  tolvid::SetOwnModulePath(u"/opt/suite/libvekexplogin.so");
  EXPECT_EQ(tolvid::GetOwnFolder(), u"/opt/suite");
  EXPECT_EQ(tolvid::GetSiblingModulePath(u"VekExpData.dll"), u"/opt/suite/VekExpData.so");
}
