// The install folder (by the host program's name, else the HKLM App Paths
// value) and the per-user data folder.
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

void SetAppPath(const std::string& path) {
  ASSERT_TRUE(platform::RegWriteString(platform::Hive::kLocalMachine, tolvid::kAppPathsKey,
                                       tolvid::kAppPathsValue, platform::AnsiToWide(path)));
}

}  // namespace

TEST(InstallFolderTest, FromTheAppPathsValue) {
  const std::string probe = supporttest::TestProgram("support_services_child_probe");
  EXPECT_EQ(ProbeInstallFolder(probe), "") << "no value, no folder";
  EXPECT_EQ(ProbeInstallFolder(probe, "utils\\VekUHelper.exe"), "");

  SetAppPath("/opt/suite/");
  EXPECT_EQ(ProbeInstallFolder(probe), "/opt/suite");
  EXPECT_EQ(ProbeInstallFolder(probe, "utils\\VekUHelper.exe"), "/opt/suite/utils/VekUHelper.exe");
  EXPECT_EQ(ProbeInstallFolder(probe, "Config\\UserCenter.ini"),
            "/opt/suite/Config/UserCenter.ini");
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
