// The install folder (by the host program's name, else the HKLM App Paths
// value, else the library's own folder) and the per-user data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "test_env.h"
#include "test_programs.h"

namespace fs = std::filesystem;
using supporttest::RootedPath;
using supporttest::SetAppPath;
using supporttest::SystemName;
using supporttest::SystemPath;

namespace {

// GetInstallFolder(relative) as a fresh process running `program` finds it.
std::string ProbeInstallFolder(const std::string& program, const std::string& relative = "") {
  const std::string out = vektest::TempRoot() + "/probe.out";
  // The same file name serves every probe here, and ReadText gives "" for a missing file, so
  // removing it first keeps a probe that wrote nothing from passing on an earlier answer.
  fs::remove(out);
  std::vector<std::string> argv = {program, out, "install"};
  // An empty `relative` is left out of the command line rather than passed as an empty argument.
  if (!relative.empty()) argv.push_back(relative);
  EXPECT_EQ(supporttest::RunProgram(argv), 0);
  return supporttest::ReadText(out);
}

// The rule and folder a fresh probe process chooses, with its standard error.
struct Choice {
  // Rule and folder are joined by a tab, as in "library folder\t/opt/suite"; with no folder found,
  // nothing follows the tab.
  std::string rule_and_folder;
  std::string standard_error;
};
// `own_path`, when given, is the probe's last argument and takes the place of the library's own
// file path. The error file needs no removal beforehand, because RunProgram empties it on opening.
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

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search resumes one character after each match, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Every case sees a data folder of this process alone.
class OwnDataHome : public ::testing::Environment {
 public:
  // The folder is set in this process's environment, which the probe processes inherit, so both
  // sides work in the same data folder.
  void SetUp() override { supporttest::SetDataHome(vektest::TempRoot() + "/data"); }
};
// The variable exists for its initializer, which registers the environment before main runs the
// tests. GoogleTest takes ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment* const kOwnDataHome =
    ::testing::AddGlobalTestEnvironment(new OwnDataHome);

}  // namespace

TEST(InstallFolderTest, FromTheAppPathsValue) {
  // The value ends in a separator and the expected folder does not, so this also checks that the
  // trailing one is dropped.
  SetAppPath(RootedPath("/opt/suite/").c_str());
  const std::string probe = supporttest::TestProgram("support_services_child_probe");
  EXPECT_EQ(ProbeInstallFolder(probe), RootedPath("/opt/suite"));
  EXPECT_EQ(ProbeInstallFolder(probe, "utils\\VekUHelper.exe"),
            RootedPath("/opt/suite/utils/VekUHelper.exe"));
  EXPECT_EQ(ProbeInstallFolder(probe, "Config\\UserCenter.ini"),
            RootedPath("/opt/suite/Config/UserCenter.ini"));
  EXPECT_EQ(ProbeChoice().rule_and_folder, "App Paths value\t" + RootedPath("/opt/suite"));
}

TEST(InstallFolderTest, HostNamedLikeTheMainProgramInAnyCaseUsesItsOwnFolder) {
  // The value names a different folder, so an answer taken from it instead of from the host's name
  // would show.
  SetAppPath(RootedPath("/opt/elsewhere").c_str());
  for (const char16_t* name : {u"VEKTOLV.EXE", u"vektolv.exe", u"Vektolv.exe"}) {
    const std::string folder = vektest::TempRoot() + "/suite-" + platform::WideToAnsi(name);
    fs::create_directories(folder);
    const std::string program = folder + "/" + SystemName(name);
    // Where file names ignore case, the three folders are one and the same, and a later copy meets
    // the earlier file; hence the overwrite.
    fs::copy_file(supporttest::TestProgram("support_services_child_probe"), program,
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(ProbeInstallFolder(program), SystemPath(folder)) << program;
  }
  // Only the name counts: a longer name ("Vektolv.exe" here) is not the main
  // program.
  const std::string other = vektest::TempRoot() + "/suite-other";
  fs::create_directories(other);
  const std::string longer = other + "/" + SystemName(u"Vektolv.exe.exe");
  fs::copy_file(supporttest::TestProgram("support_services_child_probe"), longer);
  EXPECT_EQ(ProbeInstallFolder(longer), RootedPath("/opt/elsewhere"));
}

TEST(InstallFolderTest, WithoutHostNameOrValueTheLibrarysOwnFolder) {
  // Linked statically, the library's own file is the probe program; an
  // empty value counts as none.
  const std::string programs =
      SystemPath(fs::path(supporttest::TestProgram("x")).parent_path().string());
  // Null removes the value, while "" writes an empty one; both have to lead to the library's
  // folder.
  const char* const values[] = {nullptr, ""};
  for (const char* value : values) {
    SetAppPath(value);
    const Choice choice = ProbeChoice();
    EXPECT_EQ(choice.rule_and_folder, "library folder\t" + programs);
    // Falling back to the library's folder is a normal outcome, so no message is expected.
    EXPECT_EQ(choice.standard_error, "");
  }
  // The loop has left the value empty, so the library path passed here decides: its file name is
  // cut off and /opt/suite remains.
  EXPECT_EQ(ProbeChoice(RootedPath("/opt/suite/") + supporttest::LibraryFileName()).rule_and_folder,
            "library folder\t" + RootedPath("/opt/suite"));
  EXPECT_EQ(
      ProbeInstallFolder(supporttest::TestProgram("support_services_child_probe"), "VekNetUL.dll"),
      SystemPath(programs + "/VekNetUL.dll"));
}

TEST(InstallFolderTest, NoneFoundSaysSoOnceInTheLogAndOnStandardError) {
  const std::string log_folder = supporttest::DataHome() + "/Vektolv/TolvId";
  fs::create_directories(log_folder);
  // With the value gone and a probe not named like the main program, only the library's own folder
  // could still answer.
  SetAppPath(nullptr);
  // A library path with no folder: the library's own folder is unknown.
  const Choice choice = ProbeChoice(supporttest::LibraryFileName());
  EXPECT_EQ(choice.rule_and_folder, "none\t");
  // One newline and one match together mean that the message is a single line, written once.
  EXPECT_EQ(CountOf(choice.standard_error, "\n"), 1u) << choice.standard_error;
  EXPECT_EQ(CountOf(choice.standard_error, "no install folder"), 1u) << choice.standard_error;
  const std::string log = supporttest::ReadText(log_folder + "/explogin.log");
  // The count covers the whole log file, so another case that logs this message to the same data
  // folder could upset it.
  EXPECT_EQ(CountOf(log, "no install folder"), 1u) << log;
}

TEST(UserDataFolderTest, CreatedUnlessTheLastPartHasADot) {
  const std::string base = supporttest::DataHome() + "/Vektolv/tolvid";
  EXPECT_EQ(platform::WideToAnsi(tolvid::GetUserDataFolder()), SystemPath(base));
  EXPECT_TRUE(fs::is_directory(base));

  EXPECT_EQ(platform::WideToAnsi(tolvid::GetUserDataFolder(u"tolv\\cache")),
            SystemPath(base + "/tolv/cache"));
  EXPECT_TRUE(fs::is_directory(base + "/tolv/cache"));

  EXPECT_EQ(platform::WideToAnsi(tolvid::GetUserDataFolder(u"pel\\tolvid.ini")),
            SystemPath(base + "/pel/tolvid.ini"));
  // This check must stay ahead of the last call below, which asks for "pel" as a folder: that name
  // has no dot, so by the rule tested here it may be created.
  EXPECT_FALSE(fs::exists(base + "/pel")) << "nothing is created for a file name";

  // Each of these ends above the base folder. The last goes down one level and up two, so it is
  // refused although it starts inside.
  for (const char16_t* escape : {u"..", u"..\\..\\outside", u"tolv\\..\\..\\x"}) {
    EXPECT_EQ(tolvid::GetUserDataFolder(escape), u"") << platform::WideToAnsi(escape);
  }
  // The base lies two levels below the data home, so this is where "..\\..\\outside" would have
  // landed.
  EXPECT_FALSE(fs::exists(supporttest::DataHome() + "/outside"));
  // A ".." is accepted as long as the path stays inside: down to tolv, back to the base, then down
  // to pel.
  EXPECT_EQ(platform::WideToAnsi(tolvid::GetUserDataFolder(u"tolv\\..\\pel")),
            SystemPath(base + "/pel"));
}

TEST(OwnFolderTest, SiblingModulesSitNextToTheLibrary) {
  // Linked statically, the library's own file is this test program.
  EXPECT_EQ(platform::WideToAnsi(tolvid::GetOwnModulePath()),
            SystemPath(supporttest::TestProgram("support_services_paths_test")));
  // This replaces the path for the whole process and nothing here restores it, so the real path
  // has to be checked first.
  tolvid::SetOwnModulePath(
      platform::AnsiToWide(RootedPath("/opt/suite/") + supporttest::LibraryFileName()));
  EXPECT_EQ(platform::WideToAnsi(tolvid::GetOwnFolder()), RootedPath("/opt/suite"));
  EXPECT_EQ(platform::WideToAnsi(tolvid::GetSiblingModulePath(u"VekExpData.dll")),
            RootedPath("/opt/suite/") + SystemName(u"VekExpData.dll"));
}
