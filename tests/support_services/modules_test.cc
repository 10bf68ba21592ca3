// The base, utility and common module loaders and the machine id, each case
// in a fresh process over an install folder laid out for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_env.h"
#include "test_programs.h"

namespace fs = std::filesystem;
using supporttest::ProbeWithInstallFolder;
using supporttest::SystemName;
using supporttest::TestModule;

namespace {

struct Layout {
  const char* name;
  // Replacements: Windows module name -> variant module ("" removes the
  // file, "o+w" makes it writable by others).
  std::vector<std::pair<std::u16string, std::string>> changes;
  std::string expected;  // regex of the probe's answer
};

// Lays out an install folder with the real modules, then applies `changes`.
std::string MakeInstallFolder(const std::string& folder, const Layout& layout) {
  supporttest::CopySuiteModules(folder);
  for (const auto& [module, change] : layout.changes) {
    const std::string path = folder + "/" + SystemName(module.c_str());
    if (change.empty()) {
      fs::remove(path);
    } else if (change == "o+w") {
      EXPECT_TRUE(vektest::LetEveryoneWrite(path)) << path;
    } else {
      supporttest::CopyFile(TestModule(change), path);
    }
  }
  return folder;
}

// What a working common object answers: a derived id when the system has a
// machine id, else "nomid".
std::string MidPattern() {
  // The common module is there but the system has no id: the id is empty.
  return supporttest::SystemMachineId().empty() ? "" : "[0-9a-f]{32}";
}

constexpr char kAll[] = "base=1 util=1 count=4 common=1";
constexpr char kAll0[] = "base=1 util=1 count=4 common=0";

std::string Expect(const std::string& loads, bool mid) {
  return loads + " mid=" + (mid ? MidPattern() : std::string("nomid"));
}

}  // namespace

TEST(SiblingModulesTest, LoadResultsPerInstallFolder) {
  const std::vector<Layout> layouts = {
      {"complete", {}, Expect(kAll, true)},
      {"no-base", {{u"Vekbase.dll", ""}}, "base=0 util=0 count=0 common=0 mid=nomid"},
      {"base-writable", {{u"Vekbase.dll", "o+w"}}, "base=0 util=0 count=0 common=0 mid=nomid"},
      {"base-without-exports",
       {{u"Vekbase.dll", "variant_noexports"}},
       "base=0 util=0 count=0 common=0 mid=nomid"},
      {"base-initlibs-fails",
       {{u"Vekbase.dll", "variant_initfails"}},
       "base=0 util=0 count=0 common=0 mid=nomid"},
      {"base-createobject-only", {{u"Vekbase.dll", "variant_createonly"}}, Expect(kAll, true)},
      {"util-missing", {{u"Vekutil.dll", ""}}, Expect("base=1 util=0 count=0 common=1", true)},
      {"util-writable", {{u"Vekutil.dll", "o+w"}}, Expect("base=1 util=0 count=0 common=1", true)},
      {"util-overfull-table",
       {{u"Vekutil.dll", "variant_overfull"}},
       Expect("base=1 util=0 count=0 common=1", true)},
      {"util-short-table",
       {{u"Vekutil.dll", "variant_shorttable"}},
       Expect("base=1 util=1 count=3 common=1", true)},
      {"common-without-exports", {{u"VekCommon.dll", "variant_noexports"}}, Expect(kAll0, false)},
      {"common-writable", {{u"VekCommon.dll", "o+w"}}, Expect(kAll0, false)},
  };
  for (const Layout& layout : layouts) {
    const std::string folder = MakeInstallFolder(vektest::TempRoot() + "/" + layout.name, layout);
    const std::string answer = ProbeWithInstallFolder(folder, {"modules"});
    EXPECT_TRUE(std::regex_match(answer, std::regex(layout.expected)))
        << layout.name << ": " << answer;
  }
}

TEST(SiblingModulesTest, InstallFolderMustBeAbsoluteAndShort) {
  EXPECT_EQ(ProbeWithInstallFolder("", {"modules"}), "base=0 util=0 count=0 common=0 mid=nomid");

  // A relative folder that does hold the modules.
  const std::string relative = "relative-suite";
  MakeInstallFolder(fs::current_path().string() + "/" + relative, {"", {}, ""});
  EXPECT_EQ(ProbeWithInstallFolder(relative, {"modules"}),
            "base=0 util=0 count=0 common=0 mid=nomid");
  fs::remove_all(relative);

  // A complete folder whose path is 260 code units or longer.
  std::string deep = vektest::TempRoot() + "/long";
  while (deep.size() < 260) deep += "/" + std::string(40, 'd');
  MakeInstallFolder(deep, {"", {}, ""});
  EXPECT_EQ(ProbeWithInstallFolder(deep, {"modules"}), "base=0 util=0 count=0 common=0 mid=nomid");
}

TEST(MachineIdTest, StableOneWayAndNotTheRawId) {
  const std::string folder = MakeInstallFolder(vektest::TempRoot() + "/mid", {"", {}, ""});
  const std::string first = ProbeWithInstallFolder(folder, {"modules"});
  const std::string second = ProbeWithInstallFolder(folder, {"modules"});
  ASSERT_TRUE(std::regex_match(first, std::regex(Expect(kAll, true)))) << first;
  if (MidPattern().empty()) GTEST_SKIP() << "this system has no machine id";
  EXPECT_EQ(first, second);
  const std::string mid = first.substr(first.find("mid=") + 4);
  const std::string raw = supporttest::SystemMachineId();
  EXPECT_EQ(raw.find(mid), std::string::npos);
  EXPECT_EQ(mid.find(raw), std::string::npos);
}
