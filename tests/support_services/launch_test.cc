// LaunchProgram: the command line it builds, direct starts, refusals, and
// "/lowpriv" starts through the utility module's open routine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/text.h"
#include "support/launch.h"
#include "test_env.h"
#include "test_programs.h"

namespace fs = std::filesystem;
using supporttest::ReadText;
using supporttest::TestProgram;

namespace {

std::u16string Wide(const std::string& text) { return platform::AnsiToWide(text); }

// The argument lines that child_args wrote to `out`, once it has.
std::string WaitForArguments(const std::string& out) {
  EXPECT_TRUE(vektest::WaitUntil([&] { return fs::exists(out); })) << out;
  return ReadText(out);
}

std::string InstallFolderWithModules(const std::string& name, const char* util_variant = nullptr) {
  const std::string folder = vektest::TempRoot() + "/" + name;
  supporttest::CopySuiteModules(folder);
  if (util_variant != nullptr)
    supporttest::CopyFile(supporttest::TestModule(util_variant),
                          folder + "/" + supporttest::SystemName(u"Vekutil.dll"));
  return folder;
}

// LaunchProgram(arguments, program) in a fresh process over `install_folder`.
std::string ProbeLaunch(const std::string& install_folder, const std::string& program,
                        const std::string& arguments) {
  return supporttest::ProbeWithInstallFolder(install_folder, {"launch", program, arguments});
}

}  // namespace

TEST(LaunchCommandLineTest, QuotesThePathAndRemovesEveryLowPrivSwitch) {
  struct Case {
    const char16_t* arguments;
    const char16_t* command_line;
    bool low_priv;
  };
  const Case cases[] = {
      {nullptr, u"\"/opt/s/p\"", false},
      {u"", u"\"/opt/s/p\"", false},
      {u"-a b", u"\"/opt/s/p\" -a b", false},
      // The space before a removed switch at the end is kept.
      {u"-a b /lowpriv", u"\"/opt/s/p\" -a b ", true},
      {u"/lowpriv -a", u"\"/opt/s/p\"  -a", true},
      {u"x /lowpriv y /lowpriv", u"\"/opt/s/p\" x  y ", true},
      {u"/LOWPRIV", u"\"/opt/s/p\" /LOWPRIV", false},
  };
  for (const Case& c : cases) {
    bool low_priv = !c.low_priv;
    EXPECT_EQ(tolvid::BuildLaunchCommandLine(u"/opt/s/p", c.arguments, &low_priv), c.command_line);
    EXPECT_EQ(low_priv, c.low_priv);
  }
  // A folder named "lowpriv" in the program's path is not a switch.
  bool low_priv = true;
  EXPECT_EQ(tolvid::BuildLaunchCommandLine(u"/opt/lowpriv/p", u"-a", &low_priv),
            u"\"/opt/lowpriv/p\" -a");
  EXPECT_FALSE(low_priv);
}

TEST(LaunchProgramTest, StartsTheProgramWithItsArguments) {
  const std::string out = vektest::TempRoot() + "/direct.out";
  const std::u16string program = Wide(TestProgram("support_services_child_args"));
  const std::u16string arguments = Wide(out + " one \"two words\" three");
  ASSERT_EQ(tolvid::LaunchProgram(arguments.c_str(), program.c_str()), 1);
  EXPECT_EQ(WaitForArguments(out), "one\ntwo words\nthree\n");

  // A program below a folder named "lowpriv" starts directly too.
  const std::string folder = vektest::TempRoot() + "/lowpriv";
  fs::create_directories(folder);
  const std::string child = folder + "/" + supporttest::SystemName(u"child.exe");
  supporttest::CopyFile(TestProgram("support_services_child_args"), child);
  const std::string out2 = vektest::TempRoot() + "/direct2.out";
  ASSERT_EQ(tolvid::LaunchProgram(Wide(out2 + " x").c_str(), Wide(child).c_str()), 1);
  EXPECT_EQ(WaitForArguments(out2), "x\n");
}

TEST(LaunchProgramTest, RefusesMissingAndUnverifiedPrograms) {
  EXPECT_EQ(tolvid::LaunchProgram(u"a", nullptr), 0);
  EXPECT_EQ(tolvid::LaunchProgram(u"a", u"/nonexistent/program"), 0);
  const std::string writable =
      vektest::TempRoot() + "/" + supporttest::SystemName(u"writable-child.exe");
  supporttest::CopyFile(TestProgram("support_services_child_args"), writable);
  ASSERT_TRUE(vektest::LetEveryoneWrite(writable)) << writable;
  const std::string never = vektest::TempRoot() + "/never.out";
  EXPECT_EQ(tolvid::LaunchProgram(Wide(never).c_str(), Wide(writable).c_str()), 0);
  EXPECT_FALSE(fs::exists(never));
}

TEST(LaunchProgramTest, LowPrivGoesThroughTheUtilityModule) {
  const std::string program = TestProgram("support_services_child_args");
  const std::string out = vektest::TempRoot() + "/via-utility.out";
  EXPECT_EQ(ProbeLaunch(InstallFolderWithModules("suite"), program, out + " a b /lowpriv"), "1");
  EXPECT_EQ(WaitForArguments(out), "a\nb\n");

  // Without a usable utility module the start fails, while the same program
  // without the switch starts.
  EXPECT_EQ(ProbeLaunch("", program, out + " a /lowpriv"), "0");
  EXPECT_EQ(ProbeLaunch(InstallFolderWithModules("short", "variant_shorttable"), program,
                        out + " a /lowpriv"),
            "0");
  const std::string direct = vektest::TempRoot() + "/nolowpriv.out";
  EXPECT_EQ(ProbeLaunch("", program, direct + " a"), "1");
  EXPECT_EQ(WaitForArguments(direct), "a\n");
}
