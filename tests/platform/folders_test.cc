/*
 * Checks the path, environment, module path and file helpers of the platform library. The path
 * cases compare UTF-16 text and create none of the files they name, while the tests that touch the
 * disk work in separate subfolders of vektest::TempRoot(). Paths are turned into UTF-8 wherever
 * std::filesystem or a C call has to look at the same file as the helper under test. The app data
 * test also changes the process environment, so it saves the old values first and puts them back
 * at its end.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/text.h"
#include "test_env.h"

namespace {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

// The part is joined component by component, and its leading separator does not make it absolute.
// In ".\a\.\b\..\c" both single dots drop out and ".." cancels b, which leaves a/c. A ".." also
// removes the last component of the base, even when that is a file name, which is how a library
// path leads to its sibling. A trailing separator in the part is kept.
TEST(PathAppend, JoinsWithTheNameRule) {
  const struct {
    const char16_t* base;
    const char16_t* part;
    const char16_t* expected;
  } cases[] = {
      {u"/opt/vek", u"Config\\UserCenter.ini", u"/opt/vek/Config/UserCenter.ini"},
      {u"/opt/vek/", u"\\utils\\VekUHelper", u"/opt/vek/utils/VekUHelper"},
      {u"/opt/vek", u"", u"/opt/vek"},
      {u"/opt/vek", u"Vektolv\\TolvId\\", u"/opt/vek/Vektolv/TolvId/"},
      {u"/opt/vek/lib/libvekexplogin.so", u"..\\VekExpData.so", u"/opt/vek/lib/VekExpData.so"},
      {u"/opt/vek", u".\\a\\.\\b\\..\\c", u"/opt/vek/a/c"},
      {u"/opt", u"..\\..\\..\\etc", u"/etc"},  // never above the root
      {u"/", u"x", u"/x"},
      {u"", u"a\\b", u"a/b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::PathAppend(c.base, c.part), c.expected)
        << Utf16ToUtf8(c.base) << " + " << Utf16ToUtf8(c.part);
  }
}

TEST(PathParts, FolderAndFileName) {
  EXPECT_EQ(platform::PathFolder(u"/opt/vek/Vektolv"), u"/opt/vek");
  // Cutting at the last slash would leave nothing here, so the root slash itself is kept. An empty
  // result is reserved for a path without a slash.
  EXPECT_EQ(platform::PathFolder(u"/Vektolv"), u"/");
  EXPECT_EQ(platform::PathFolder(u"Vektolv"), u"");
  EXPECT_EQ(platform::PathFileName(u"/opt/vek/Vektolv"), u"Vektolv");
  EXPECT_EQ(platform::PathFileName(u"Vektolv"), u"Vektolv");
  // A path that ends in a slash has an empty file name; it does not fall back to "opt".
  EXPECT_EQ(platform::PathFileName(u"/opt/"), u"");
}

TEST(PathParts, AbsoluteAndWithin) {
  EXPECT_TRUE(platform::IsAbsolutePath(u"/opt/vek"));
  EXPECT_FALSE(platform::IsAbsolutePath(u"opt/vek"));
  // Only a leading slash makes a path absolute, so a drive letter does not count.
  EXPECT_FALSE(platform::IsAbsolutePath(u"C:\\vek"));
  EXPECT_FALSE(platform::IsAbsolutePath(u""));
  EXPECT_TRUE(platform::PathIsWithin(u"/data/tolvid", u"/data/tolvid"));
  EXPECT_TRUE(platform::PathIsWithin(u"/data/tolvid", u"/data/tolvid/a.dat"));
  // The root already ends in a separator, so a check that adds one to the folder would look for
  // "//" and miss this path.
  EXPECT_TRUE(platform::PathIsWithin(u"/", u"/etc"));
  // A plain prefix comparison would accept this, so the match has to end at a component boundary.
  EXPECT_FALSE(platform::PathIsWithin(u"/data/tolvid", u"/data/tolvid2"));
  EXPECT_FALSE(platform::PathIsWithin(u"/data/tolvid", u"/data"));
  // Case matters here, unlike in PathAppendNoCase.
  EXPECT_FALSE(platform::PathIsWithin(u"/data/tolvid", u"/Data/tolvid/a"));
}

// The suffix is matched without regard to case: ".dll" becomes ".so", ".exe" is dropped and other
// names keep theirs. Backslashes become slashes throughout.
TEST(ModuleFileName, MapsWindowsModuleAndProgramNames) {
  const struct {
    const char16_t* windows;
    const char16_t* here;
  } cases[] = {
      {u"VekNetUL.dll", u"VekNetUL.so"},
      {u"Vekbase.DLL", u"Vekbase.so"},
      {u"utils\\VekUHelper.exe", u"utils/VekUHelper"},
      {u"\\utils\\DozEruzerAda.EXE", u"/utils/DozEruzerAda"},
      {u"Config\\tolvid_deploy.ini", u"Config/tolvid_deploy.ini"},
      {u"VekDataTv1.dat", u"VekDataTv1.dat"},
      {u".dll", u".dll"},  // a suffix alone is no name
      {u"x.dllx", u"x.dllx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ModuleFileName(c.windows), c.here) << Utf16ToUtf8(c.windows);
  }
}

TEST(RoamingAppDataFolder, IsXdgDataHomeElseHomeAndIsCreated) {
  const std::string root = vektest::TempRoot() + "/appdata";
  const std::string saved_xdg = std::getenv("XDG_DATA_HOME");
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  // The slash at the end is deliberate, since the result is expected without it.
  setenv("XDG_DATA_HOME", (root + "/xdg/").c_str(), 1);
  EXPECT_EQ(platform::RoamingAppDataFolder(), Utf8ToUtf16(root + "/xdg"));
  // The test never makes this folder, so its presence shows that the call did.
  EXPECT_TRUE(std::filesystem::is_directory(root + "/xdg"));
  // A relative XDG_DATA_HOME is ignored for HOME's folder.
  setenv("XDG_DATA_HOME", "relative", 1);
  setenv("HOME", (root + "/home").c_str(), 1);
  EXPECT_EQ(platform::RoamingAppDataFolder(), Utf8ToUtf16(root + "/home/.local/share"));
  EXPECT_TRUE(std::filesystem::is_directory(root + "/home/.local/share"));
  setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  setenv("HOME", saved_home.c_str(), 1);
}

TEST(ModulePaths, HostProgramAndLibrary) {
  const std::u16string host = platform::HostProgramPath();
  EXPECT_EQ(platform::PathFileName(host), u"platform_folders_test");
  EXPECT_EQ(host[0], u'/');
  // An address in this program, and one in the platform library.
  static int local_marker;
  // A static variable lies in the image of the program itself, so its address leads back to the
  // host; a stack address would belong to no module.
  EXPECT_EQ(platform::ModulePathOf(&local_marker), host);
  const std::u16string library =
      platform::ModulePathOf(reinterpret_cast<const void*>(&platform::PathAppend));
  // Linked by its SONAME: libvekplatform.so.<major>.
  EXPECT_TRUE(platform::PathFileName(library).starts_with(u"libvekplatform.so."))
      << platform::Utf16ToUtf8(library);
  EXPECT_TRUE(platform::FileExists(library));
  EXPECT_EQ(platform::ModulePathOf(nullptr), u"");
}

TEST(Files, WholeFileReadsAreBoundedAndWritesReplaceAtomically) {
  const std::u16string folder = Utf8ToUtf16(vektest::TempRoot() + "/files/a/b");
  ASSERT_TRUE(platform::CreateDirectories(folder));
  EXPECT_TRUE(platform::DirectoryExists(folder));
  EXPECT_FALSE(platform::FileExists(folder));
  const std::u16string file = platform::PathAppend(folder, u"data.dat");
  EXPECT_EQ(platform::FileSize(file), -1);
  // The explicit length keeps the embedded NUL, where a plain literal would stop after "abc".
  ASSERT_TRUE(platform::WriteWholeFile(file, std::string("abc\0def", 7)));
  EXPECT_TRUE(platform::FileExists(file));
  EXPECT_EQ(platform::FileSize(file), 7);
  std::string out;
  ASSERT_TRUE(platform::ReadWholeFile(file, 7, &out));
  EXPECT_EQ(out, std::string("abc\0def", 7));
  // The limit is a refusal and not a cut: 7 bytes do not fit into 6, so the read fails.
  EXPECT_FALSE(platform::ReadWholeFile(file, 6, &out));
  // A replaced file keeps its permissions and leaves no temporary file.
  ASSERT_EQ(chmod(Utf16ToUtf8(file).c_str(), 0640), 0);
  ASSERT_TRUE(platform::WriteWholeFile(file, "new"));
  ASSERT_TRUE(platform::ReadWholeFile(file, 100, &out));
  EXPECT_EQ(out, "new");
  struct stat st;
  ASSERT_EQ(stat(Utf16ToUtf8(file).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Only data.dat may be listed, so a leftover temporary file would make the count 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Utf16ToUtf8(folder)),
                          std::filesystem::directory_iterator()),
            1);
  // A write into a missing folder fails; a folder cannot be created under a file.
  EXPECT_FALSE(platform::WriteWholeFile(platform::PathAppend(folder, u"none/x"), "x"));
  EXPECT_FALSE(platform::CreateDirectories(platform::PathAppend(file, u"sub")));
  EXPECT_FALSE(platform::ReadWholeFile(folder, 100, &out));
}

}  // namespace

// Components found on disk take the spelling they have there. "VEKTOLV" becomes "Vektolv", but
// nothing matches "Missing", so it and the rest stay as they were written. A trailing separator
// survives here too.
TEST(PathAppendNoCase, MatchesExistingComponentsIgnoringCase) {
  const std::string base = vektest::TempRoot() + "/nocase";
  std::filesystem::create_directories(base + "/Vektolv/tolvid");
  const std::u16string wbase = Utf8ToUtf16(base);
  EXPECT_EQ(Utf16ToUtf8(platform::PathAppendNoCase(wbase, u"Vektolv\\TolvId\\")),
            base + "/Vektolv/tolvid/");
  EXPECT_EQ(Utf16ToUtf8(platform::PathAppendNoCase(wbase, u"VEKTOLV/Missing/x.log")),
            base + "/Vektolv/Missing/x.log");
  EXPECT_EQ(Utf16ToUtf8(platform::PathAppendNoCase(wbase, u"")), base);
}
