// Paths, files, the registry, profile files, modules and file versions of
// the Win32 backend, against the system's own services.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <shlobj.h>

#include <optional>
#include <string>

#include "platform/append_file.h"
#include "platform/file_fault.h"
#include "platform/file_ops.h"
#include "platform/file_version.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "test_env.h"
#include "win32_test_util.h"

namespace {

using platform::Utf16ToUtf8;
using win32test::TempFolder;
using win32test::UniqueName;

TEST(Win32Paths, AppendResolvesAgainstWindowsRoots) {
  const struct {
    const char16_t* base;
    const char16_t* part;
    const char16_t* expected;
  } cases[] = {
      {u"C:\\a", u"b/c.dll", u"C:\\a\\b\\c.dll"},
      {u"C:\\a\\", u"\\b\\", u"C:\\a\\b\\"},
      {u"C:\\", u"..\\..\\x", u"C:\\x"},
      {u"C:\\a\\b", u"..\\c", u"C:\\a\\c"},
      {u"\\\\srv\\share", u"..\\x", u"\\\\srv\\share\\x"},
      {u"C:/a/b", u"", u"C:\\a\\b"},
      {u"C:\\a", u".\\b\\.", u"C:\\a\\b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(platform::PathAppend(c.base, c.part)), Utf16ToUtf8(c.expected))
        << Utf16ToUtf8(c.base) << " + " << Utf16ToUtf8(c.part);
  }
  EXPECT_EQ(platform::PathFolder(u"C:\\a\\b.dll"), u"C:\\a");
  // The folder of a file in the root keeps its backslash, since "C:" alone would mean the current
  // folder of that drive.
  EXPECT_EQ(platform::PathFolder(u"C:\\b.dll"), u"C:\\");
  EXPECT_EQ(platform::PathFolder(u"b.dll"), u"");
  EXPECT_EQ(platform::PathFileName(u"C:\\a/b.dll"), u"b.dll");
  EXPECT_EQ(platform::ModuleFileName(u"sub/VekNetUL.dll"), u"sub\\VekNetUL.dll");

  // Absolute means a drive with a separator, or a server and share. "C:x" and "\x" still depend on
  // the current folder or drive.
  const struct {
    const char16_t* path;
    bool absolute;
  } absolute[] = {
      {u"C:\\x", true}, {u"c:/x", true},     {u"\\\\srv\\share", true},
      {u"C:x", false},  {u"\\x", false},     {u"x\\y", false},
      {u"", false},     {u"\\\\\\x", false},
  };
  for (const auto& c : absolute) {
    EXPECT_EQ(platform::IsAbsolutePath(c.path), c.absolute) << Utf16ToUtf8(c.path);
  }
  // Case and the kind of slash don't matter, and a folder counts as within itself.
  EXPECT_TRUE(platform::PathIsWithin(u"C:\\Data\\Tolvid", u"c:\\data\\tolvid\\a.dat"));
  EXPECT_TRUE(platform::PathIsWithin(u"C:\\Data\\Tolvid", u"C:/Data/Tolvid"));
  EXPECT_TRUE(platform::PathIsWithin(u"C:\\", u"C:\\x"));
  // Whole components are compared: "Tolvid2" begins with "Tolvid" but is another folder.
  EXPECT_FALSE(platform::PathIsWithin(u"C:\\Data\\Tolvid", u"C:\\Data\\Tolvid2"));
  EXPECT_FALSE(platform::PathIsWithin(u"C:\\Data\\Tolvid", u"C:\\Data"));
  EXPECT_TRUE(platform::IsPathSeparator(u'/') && platform::IsPathSeparator(u'\\'));
}

TEST(Win32Paths, ProgramModuleAndDataFolders) {
  const std::u16string program = platform::HostProgramPath();
  EXPECT_TRUE(platform::FileExists(program));
  EXPECT_TRUE(
      platform::EqualsNoCase(platform::PathFileName(program), u"platform_win32_files_test.exe"));
  // The address of a function leads to the module that contains it. The platform code lives in a
  // library of its own here, so the path must differ from that of the program.
  const std::u16string library =
      platform::ModulePathOf(reinterpret_cast<const void*>(&platform::PathAppend));
  EXPECT_NE(library, program);
  EXPECT_TRUE(platform::FileExists(library));
  EXPECT_EQ(platform::ModulePathOf(nullptr), u"");
  const std::u16string data = platform::RoamingAppDataFolder();
  ASSERT_FALSE(data.empty());
  EXPECT_TRUE(platform::DirectoryExists(data));
}

// The roaming data folder is %APPDATA% when that is an absolute path (the
// test environment names its data folder there) and the known folder
// otherwise; a trailing separator is dropped and the folder is made.
TEST(Win32Paths, RoamingDataFolderFollowsAbsoluteAppData) {
  // The test changes APPDATA for the whole process and restores it in its last lines. The
  // assertions that can leave the test early all come before the first change; keep it so, or
  // later tests would see the wrong folder.
  const std::optional<std::u16string> saved = platform::EnvironmentValue(u"APPDATA");
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(platform::RoamingAppDataFolder(), *saved);

  PWSTR known_raw = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known_raw)));
  const std::u16string known(reinterpret_cast<char16_t*>(known_raw), wcslen(known_raw));
  // The system allocates the string and the caller must free it, so it is copied first.
  CoTaskMemFree(known_raw);
  // If both were equal, the cases below couldn't tell a fallback to the known folder from a use of
  // APPDATA.
  ASSERT_NE(known, *saved);

  TempFolder folder;
  // Two levels that don't exist yet, so that the check after the loop shows that the parent is
  // made too.
  const std::u16string fresh = folder.File(u"roaming\\new");
  // In the second case, replace(2, 1, "/") changes the separator behind the drive letter and
  // colon; such a path counts as absolute and comes back with its slash unchanged.
  const struct {
    std::u16string value;  // empty: unset
    // Keeps a variable that is set but empty apart from one that is removed: when true, the system
    // gets a null pointer and the value isn't used.
    bool unset;
    std::u16string expected;
  } cases[] = {
      {fresh + u"\\", false, fresh},
      {folder.File(u"forward").replace(2, 1, u"/"), false,
       folder.File(u"forward").replace(2, 1, u"/")},
      {u"relative\\data", false, known},
      {u"\\data", false, known},  // drive-relative
      {u"", false, known},
      {u"", true, known},
  };
  for (const auto& c : cases) {
    const std::wstring value(c.value.begin(), c.value.end());
    SetEnvironmentVariableW(L"APPDATA", c.unset ? nullptr : value.c_str());
    EXPECT_EQ(platform::RoamingAppDataFolder(), c.expected) << Utf16ToUtf8(c.value);
  }
  EXPECT_TRUE(platform::DirectoryExists(fresh));
  const std::wstring restore(saved->begin(), saved->end());
  SetEnvironmentVariableW(L"APPDATA", restore.c_str());
}

TEST(Win32Files, WholeFilesCopiesAndAttributes) {
  TempFolder folder;
  // None of the three levels exists yet, so one call has to make them all.
  const std::u16string nested = folder.File(u"x\\y\\z");
  ASSERT_TRUE(platform::CreateDirectories(nested));
  const std::u16string file = platform::PathAppend(nested, u"f.dat");
  ASSERT_TRUE(platform::WriteWholeFile(file, "first"));
  // The second write replaces the first; were it appended, the file would read "firstsecond".
  ASSERT_TRUE(platform::WriteWholeFile(file, "second"));
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(file, 100, &bytes));
  EXPECT_EQ(bytes, "second");
  EXPECT_FALSE(platform::ReadWholeFile(file, 5, &bytes));  // larger than the limit
  // "second" has 6 bytes, one more than the limit of 5 refused above. A folder has no size and
  // gives -1.
  EXPECT_EQ(platform::FileSize(file), 6);
  EXPECT_EQ(platform::FileSize(nested), -1);

  const std::u16string copy = folder.File(u"copy.dat");
  ASSERT_TRUE(platform::CopyFileReplacing(file, copy));
  // Rewriting the source after the copy shows that the two are separate files. The parts are
  // written one after another, and the empty one adds nothing.
  ASSERT_TRUE(platform::WriteFileParts(file, {"a", "", "bc"}));
  ASSERT_TRUE(platform::ReadWholeFile(copy, 100, &bytes));
  EXPECT_EQ(bytes, "second");
  ASSERT_TRUE(platform::ReadWholeFile(file, 100, &bytes));
  EXPECT_EQ(bytes, "abc");

  EXPECT_EQ(platform::FileAttributes(file), platform::kFileAttributeNormal);
  EXPECT_EQ(platform::FileAttributes(nested), platform::kFileAttributeDirectory);
  EXPECT_EQ(platform::FileAttributes(folder.File(u"none")), platform::kInvalidFileAttributes);
  ASSERT_TRUE(platform::SetFileReadOnly(file, true));
  EXPECT_EQ(platform::FileAttributes(file), platform::kFileAttributeReadOnly);
  ASSERT_TRUE(platform::SetFileReadOnly(file, false));
  EXPECT_EQ(platform::FileAttributes(file), platform::kFileAttributeNormal);

  // A missing folder fails and leaves no temporary file behind.
  EXPECT_FALSE(platform::WriteWholeFile(folder.File(u"missing\\f.dat"), "x"));
  EXPECT_FALSE(platform::CopyFileReplacing(folder.File(u"none"), copy));
  EXPECT_TRUE(platform::RemoveFile(copy));
  EXPECT_FALSE(platform::RemoveFile(copy));
  EXPECT_FALSE(platform::FileExists(copy));
}

// Stands in for a full disk: the code it returns makes the write fail and is what the caller finds
// in errno.
int RefuseAll(const char*) { return ENOSPC; }

TEST(Win32Files, FaultHookLeavesFilesUnchanged) {
  TempFolder folder;
  const std::u16string file = folder.File(u"f.dat");
  ASSERT_TRUE(platform::WriteWholeFile(file, "kept"));
  // Opened before the hook is set, so that the refusal below meets Append on a log that is already
  // open.
  auto log = platform::AppendFile::Open(folder.File(u"a.log"));
  ASSERT_NE(log, nullptr);
  // The hook stays in force until it is set to null again. Only EXPECT checks stand between the
  // two calls, so a failed check can't leave it set for the tests that follow.
  platform::SetFileWriteFaultForTesting(RefuseAll);
  // Cleared so that the ENOSPC seen below can't be left over from an earlier call.
  errno = 0;
  EXPECT_FALSE(platform::WriteWholeFile(file, "lost"));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(log->Append("lost"));
  platform::SetFileWriteFaultForTesting(nullptr);
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(file, 100, &bytes));
  EXPECT_EQ(bytes, "kept");
  EXPECT_EQ(log->Size(), 0);
}

TEST(Win32AppendFile, AppendsAtTheEndAndSeesRotation) {
  TempFolder folder;
  const std::u16string path = folder.File(u"a.log");
  auto first = platform::AppendFile::Open(path);
  // Two handles on one file stand for two writers. Each append must land at the current end and
  // not where that handle last stopped: "one\n" ends at 4, "two\n" at 8 and "three\n" at 14, the
  // size expected below.
  auto second = platform::AppendFile::Open(path);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(first->Append("one\n"));
  ASSERT_TRUE(second->Append("two\n"));
  ASSERT_TRUE(first->Append("three\n"));
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(path, 100, &bytes));
  EXPECT_EQ(bytes, "one\ntwo\nthree\n");
  EXPECT_EQ(first->Size(), 14);
  EXPECT_TRUE(first->IsAtPath());
  // Another writer renames the log over the old one (both still open) and
  // starts a new one; the open handles write on under the new name.
  ASSERT_TRUE(platform::WriteWholeFile(folder.File(u"a.old"), "older\n"));
  // The target exists already, so this replaces a file as well as renaming one.
  ASSERT_TRUE(platform::RenameFileReplacing(path, folder.File(u"a.old")));
  EXPECT_FALSE(first->IsAtPath());
  // A handle follows its file and not the name, so the line ends up in a.old.
  ASSERT_TRUE(second->Append("four\n"));
  ASSERT_TRUE(platform::ReadWholeFile(folder.File(u"a.old"), 100, &bytes));
  EXPECT_EQ(bytes, "one\ntwo\nthree\nfour\n");
  // Fails because the first rename took the file away and nothing has been made at the path since.
  EXPECT_FALSE(platform::RenameFileReplacing(path, folder.File(u"a.old")));
  // A file is at the path again, but not the one the handle has open. IsAtPath has to compare
  // identities; finding the name isn't enough.
  ASSERT_TRUE(platform::WriteWholeFile(path, ""));
  EXPECT_FALSE(first->IsAtPath());
  first.reset();
  second.reset();
  // Opening makes no missing folders, and a folder or an empty path can't be opened as a log.
  EXPECT_EQ(platform::AppendFile::Open(folder.File(u"missing\\a.log")), nullptr);
  EXPECT_EQ(platform::AppendFile::Open(folder.path()), nullptr);
  EXPECT_EQ(platform::AppendFile::Open(u""), nullptr);
}

// A key of HKCU for this test process, removed with its values at the end.
class TestKey {
 public:
  // The path is relative to HKCU. The unique last part keeps test runs from meeting in the same
  // key.
  TestKey() : path_(u"Software\\VekPlatformTest\\" + UniqueName(u"k")) {}
  // Removes the key with its subkeys, so "sub", which the test writes, goes too. The common parent
  // VekPlatformTest stays.
  ~TestKey() { RegDeleteTreeW(HKEY_CURRENT_USER, win32test::W(path_)); }
  const std::u16string& path() const { return path_; }

 private:
  std::u16string path_;
};

TEST(Win32Registry, ValuesRoundTripThroughTheSystemRegistry) {
  using platform::Hive;
  TestKey key;
  // The same key with a leading, a doubled and a trailing backslash. What is written through this
  // spelling is read back through the clean one, so both must lead to one key.
  const std::u16string messy = u"\\" + key.path() + u"\\\\sub\\";
  const std::u16string clean = key.path() + u"\\sub";
  ASSERT_TRUE(platform::RegWriteString(Hive::kCurrentUser, messy, u"Path", u"C:\\x\\y"));
  ASSERT_TRUE(platform::RegWriteString(Hive::kCurrentUser, clean, u"", u"%TEMP%\\z",
                                       platform::RegType::kExpandSz));
  // Above 2147483647, so the value would come back negative if it passed through a signed int.
  ASSERT_TRUE(platform::RegWriteDword(Hive::kCurrentUser, clean, u"count", 4000000000u));
  std::u16string text;
  // Value names ignore case: written as "Path", read as "path".
  ASSERT_TRUE(platform::RegReadString(Hive::kCurrentUser, clean, u"path", &text));
  EXPECT_EQ(text, u"C:\\x\\y");
  ASSERT_TRUE(platform::RegReadString(Hive::kCurrentUser, clean, u"", &text));
  EXPECT_EQ(text, u"%TEMP%\\z");  // not expanded
  // Cut to the byte limit, NUL included.
  ASSERT_TRUE(platform::RegReadString(Hive::kCurrentUser, clean, u"Path", &text, 8));
  EXPECT_EQ(text, u"C:\\");
  // One byte can't hold even the two-byte NUL, so the read fails instead of giving an empty
  // string.
  EXPECT_FALSE(platform::RegReadString(Hive::kCurrentUser, clean, u"Path", &text, 1));
  uint32_t value = 0;
  ASSERT_TRUE(platform::RegReadDword(Hive::kCurrentUser, clean, u"COUNT", &value));
  EXPECT_EQ(value, 4000000000u);
  // Wrong types and missing values or keys.
  EXPECT_FALSE(platform::RegReadDword(Hive::kCurrentUser, clean, u"Path", &value));
  EXPECT_FALSE(platform::RegReadString(Hive::kCurrentUser, clean, u"count", &text));
  EXPECT_FALSE(platform::RegReadString(Hive::kCurrentUser, clean, u"none", &text));
  EXPECT_FALSE(platform::RegReadString(Hive::kCurrentUser, clean + u"\\none", u"", &text));
  // The string writer takes only string types; kDword is refused although the text would parse as
  // a number.
  EXPECT_FALSE(
      platform::RegWriteString(Hive::kCurrentUser, clean, u"x", u"1", platform::RegType::kDword));
  // A string ends at its first NUL.
  ASSERT_TRUE(
      platform::RegWriteString(Hive::kCurrentUser, clean, u"cut", std::u16string(u"ab\0cd", 5)));
  ASSERT_TRUE(platform::RegReadString(Hive::kCurrentUser, clean, u"cut", &text));
  EXPECT_EQ(text, u"ab");
  EXPECT_TRUE(platform::RegDeleteValue(Hive::kCurrentUser, clean, u"Path"));
  // Fails because the value is gone, so a caller can tell a deletion from a value that wasn't
  // there.
  EXPECT_FALSE(platform::RegDeleteValue(Hive::kCurrentUser, clean, u"Path"));
  EXPECT_FALSE(platform::RegReadString(Hive::kCurrentUser, clean, u"Path", &text));
}

TEST(Win32Profile, ReadsAndWritesThroughTheSystemFunctions) {
  TempFolder folder;
  const std::u16string ini = folder.File(u"s.ini");
  // The spaces around "exp", the quotes and the "x" behind -42 are there to be dropped by the
  // reads below.
  ASSERT_TRUE(platform::WriteWholeFile(ini,
                                       "; comment\r\n[Hosts]\r\nexp = 127.0.0.1:80 \r\n"
                                       "quoted=\"a b\"\r\nn=-42x\r\n"));
  using platform::GetPrivateProfileString;
  EXPECT_EQ(GetPrivateProfileString(u"hosts", u"EXP", u"d", 100, ini), u"127.0.0.1:80");
  EXPECT_EQ(GetPrivateProfileString(u"hosts", u"quoted", u"d", 100, ini), u"a b");
  // The limit counts the NUL, so 5 leaves four characters.
  EXPECT_EQ(GetPrivateProfileString(u"hosts", u"exp", u"d", 5, ini), u"127.");
  EXPECT_EQ(GetPrivateProfileString(u"hosts", u"none", u"default", 100, ini), u"default");
  // The default is cut by the same rule: 3 leaves "de" of "def".
  EXPECT_EQ(GetPrivateProfileString(u"none", u"exp", u"def", 3, ini), u"de");
  // With a limit of 0 there is no room even for the NUL, and the result is empty.
  EXPECT_EQ(GetPrivateProfileString(u"hosts", u"exp", u"d", 0, ini), u"");
  EXPECT_EQ(GetPrivateProfileString(u"hosts", u"exp", u"d", 100, folder.File(u"none.ini")), u"d");
  // Parsing stops at the first character that is no digit, so "-42x" gives -42.
  EXPECT_EQ(platform::GetPrivateProfileInt(u"hosts", u"n", 7, ini), -42);
  EXPECT_EQ(platform::GetPrivateProfileInt(u"hosts", u"none", 7, ini), 7);

  // The first write replaces a key and the second adds a section. The comment and the quoted line
  // must survive both, which the raw bytes show further down.
  ASSERT_TRUE(platform::WritePrivateProfileString(u"hosts", u"exp", u"10.0.0.1", ini));
  ASSERT_TRUE(platform::WritePrivateProfileString(u"login", u"appkey", u"abcdefgh", ini));
  EXPECT_EQ(GetPrivateProfileString(u"hosts", u"exp", u"", 100, ini), u"10.0.0.1");
  EXPECT_EQ(GetPrivateProfileString(u"login", u"appkey", u"", 100, ini), u"abcdefgh");
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(ini, 1000, &bytes));
  EXPECT_NE(bytes.find("; comment"), std::string::npos);
  EXPECT_NE(bytes.find("quoted=\"a b\""), std::string::npos);

  // Text that would read back as something else: "]" ends a section name, "=" ends a key, ";" and
  // "[" at the start of a key begin a comment or a section, and a line break would split the entry
  // in two.
  const struct {
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
  } refused[] = {
      {u"a]b", u"k", u"v"}, {u"s", u"k=1", u"v"},  {u"s", u"", u"v"},    {u"s", u";k", u"v"},
      {u"s", u"[k", u"v"},  {u"s", u"k", u"a\nb"}, {u"s\r", u"k", u"v"},
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(platform::WritePrivateProfileString(r.section, r.key, r.value, ini))
        << Utf16ToUtf8(r.section) << "/" << Utf16ToUtf8(r.key);
  }
  // Looks at the raw file, since a refusal must also leave nothing half written.
  ASSERT_TRUE(platform::ReadWholeFile(ini, 1000, &bytes));
  EXPECT_EQ(bytes.find("k=1"), std::string::npos);
}

TEST(Win32Module, LoadsByAbsolutePathOnly) {
  // The library under test serves as the module to load: it is certain to exist and to be in the
  // process.
  const std::u16string library =
      platform::ModulePathOf(reinterpret_cast<const void*>(&platform::PathAppend));
  ASSERT_FALSE(library.empty());
  auto module = platform::Module::Load(library);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(module->Symbol("VekPumpMessages"), nullptr);
  EXPECT_EQ(module->Symbol("NoSuchSymbol"), nullptr);
  EXPECT_TRUE(platform::IsModuleLoaded(library));
  // The same path with forward slashes must find the same module.
  std::u16string forward = library;
  for (auto& c : forward) {
    if (c == u'\\') c = u'/';
  }
  EXPECT_NE(platform::Module::Load(forward), nullptr);
  EXPECT_TRUE(platform::IsModuleLoaded(forward));
  EXPECT_TRUE(platform::VerifyModule(forward));
  // A bare name is refused even though that library is loaded; accepting it would leave the choice
  // of file to the system's search order.
  EXPECT_EQ(platform::Module::Load(platform::PathFileName(library)), nullptr);
  EXPECT_FALSE(platform::IsModuleLoaded(platform::PathFileName(library)));
  TempFolder folder;
  EXPECT_FALSE(platform::IsModuleLoaded(folder.File(u"none.dll")));
  EXPECT_EQ(platform::Module::Load(folder.File(u"none.dll")), nullptr);
  // Not an image: refused without a dialog.
  ASSERT_TRUE(platform::WriteWholeFile(folder.File(u"text.dll"), "not a module"));
  EXPECT_EQ(platform::Module::Load(folder.File(u"text.dll")), nullptr);
  EXPECT_EQ(platform::HostProgramSymbol("VekPumpMessages"), nullptr);  // the library's, not ours
  EXPECT_FALSE(platform::IsProcessTrusted());
}

TEST(Win32Module, VerifiesOwnerAndWriteAccess) {
  const std::u16string library =
      platform::ModulePathOf(reinterpret_cast<const void*>(&platform::PathAppend));
  EXPECT_TRUE(platform::VerifyModule(library));
  // A bare name and a folder are refused like a missing file: the check needs the full path of a
  // file.
  EXPECT_FALSE(platform::VerifyModule(platform::PathFileName(library)));
  EXPECT_FALSE(platform::VerifyModule(platform::PathFolder(library)));
  TempFolder folder;
  EXPECT_FALSE(platform::VerifyModule(folder.File(u"none.dll")));
  // A copy that every user may write is refused.
  const std::u16string copy = folder.File(u"open.dll");
  ASSERT_TRUE(platform::CopyFileReplacing(library, copy));
  // The copy passes first, so the refusal after the change can only come from the new access
  // rights and not from the copying or the folder.
  EXPECT_TRUE(platform::VerifyModule(copy));
  ASSERT_TRUE(vektest::LetEveryoneWrite(Utf16ToUtf8(copy)));
  EXPECT_FALSE(platform::VerifyModule(copy));
}

// The system's version API and the image parser of the shared code read the
// same fixed information from a system module.
TEST(Win32FileVersion, SystemModuleAgreesWithTheImageParser) {
  wchar_t system[MAX_PATH];
  // On success the result is the length without the NUL, which is why it can serve as the string
  // length below.
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(n, 0u);
  const std::u16string kernel =
      platform::PathAppend(std::u16string(reinterpret_cast<char16_t*>(system), n), u"kernel32.dll");
  platform::FixedFileInfo by_system{};
  ASSERT_TRUE(platform::ReadFixedFileInfo(kernel, &by_system));
  EXPECT_EQ(by_system.signature, 0xFEEF04BDu);
  std::string image;
  // Up to 64 MiB; a larger image would fail the read and with it the test.
  ASSERT_TRUE(platform::ReadWholeFile(kernel, 64u << 20, &image));
  platform::FixedFileInfo by_parser{};
  ASSERT_TRUE(platform::ParseFixedFileInfo(image, &by_parser));
  EXPECT_EQ(by_parser.file_version_ms, by_system.file_version_ms);
  EXPECT_EQ(by_parser.file_version_ls, by_system.file_version_ls);
  EXPECT_EQ(by_parser.product_version_ms, by_system.product_version_ms);
  EXPECT_NE(platform::FileVersionText(kernel), u"0.0.0.0");
  TempFolder folder;
  ASSERT_TRUE(platform::WriteWholeFile(folder.File(u"x.dll"), "MZ not really"));
  EXPECT_EQ(platform::FileVersionText(folder.File(u"x.dll")), u"0.0.0.0");
  EXPECT_EQ(platform::FileVersionText(folder.File(u"none.dll")), u"0.0.0.0");
}

}  // namespace
