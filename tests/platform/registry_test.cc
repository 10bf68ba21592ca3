/*
 * Checks the file-backed registry through its public calls and, where the stored form matters,
 * through the raw bytes of the hive file. The fixture points the registry at a folder named after
 * the test, then asks for the path of the current user's hive so that helpers can plant or inspect
 * its contents. The tests cover types and name matching, byte limits, escaping, damaged or
 * unreadable hives, and writers in three processes at once. In the damaged cases the file must
 * stay exactly as it was, even when the write concerns another key.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process.h"
#include "platform/text.h"
#include "test_env.h"

namespace {

using platform::Hive;
using platform::RegDeleteValue;
using platform::RegReadDword;
using platform::RegReadString;
using platform::RegType;
using platform::RegWriteDword;
using platform::RegWriteString;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own registry folder below the process's one.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = vektest::TempRoot() + "/registry-" + info->name();
    // The variable has to be set before the path is requested on the next line, because the path
    // depends on it.
    setenv("VEK_REGISTRY_DIR", folder_.c_str(), 1);
    hive_path_ = platform::Utf16ToUtf8(platform::RegistryHiveFile(Hive::kCurrentUser));
  }

  std::string HiveBytes() const {
    std::ifstream in(hive_path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Makes the folder first, since a test may plant a hive before any registry write has created
  // it. Truncating lets the malformed cases follow one another in the same file.
  void PutHive(const std::string& bytes) {
    std::filesystem::create_directories(folder_);
    std::ofstream(hive_path_, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Folds a failed read into a marker string, so a missing value, a wrong type and an unreadable
  // hive can be compared like ordinary text.
  std::u16string ReadString(std::u16string_view key, std::u16string_view name) {
    std::u16string out = u"<none>";
    if (!RegReadString(Hive::kCurrentUser, key, name, &out)) return u"<none>";
    return out;
  }

  std::string folder_;
  std::string hive_path_;
};

TEST_F(RegistryTest, ValuesRoundTripAndKeepTheirTypes) {
  uint32_t dword = 0;
  std::u16string text;
  EXPECT_FALSE(RegReadDword(Hive::kCurrentUser, u"Software\\Vektolv\\tolvid", u"tolv.CacheValid",
                            &dword));  // no hive yet
  // The trailing separator is deliberate: the later read uses a leading one and a doubled one, and
  // all of these must name the same key.
  ASSERT_TRUE(
      RegWriteDword(Hive::kCurrentUser, u"Software\\Vektolv\\tolvid\\", u"tolv.CacheValid", 1));
  ASSERT_TRUE(RegWriteString(Hive::kCurrentUser, u"SOFTWARE\\VekTolv", u"IDLastedU", u"user one"));
  // An empty name is a value of its own beside the named ones, not an error.
  ASSERT_TRUE(RegWriteString(Hive::kCurrentUser, u"SOFTWARE\\VekTolv", u"", u"the default"));
  ASSERT_TRUE(RegWriteString(Hive::kCurrentUser, u"SOFTWARE\\VekTolv", u"Path", u"%HOME%/x",
                             RegType::kExpandSz));
  // The largest 32-bit value shows that the number is kept as unsigned through the text file.
  ASSERT_TRUE(RegWriteDword(Hive::kCurrentUser, u"SOFTWARE\\VekTolv", u"autoLogin", 0xFFFFFFFFu));

  // Keys ignore case and extra separators; value names ignore case.
  ASSERT_TRUE(RegReadDword(Hive::kCurrentUser, u"\\software\\\\VEKTOLV\\TolvId", u"TOLV.cachevalid",
                           &dword));
  EXPECT_EQ(dword, 1u);
  ASSERT_TRUE(RegReadDword(Hive::kCurrentUser, u"Software\\VekTolv", u"AUTOLOGIN", &dword));
  EXPECT_EQ(dword, 0xFFFFFFFFu);
  EXPECT_EQ(ReadString(u"software\\vektolv", u"idlastedu"), u"user one");
  EXPECT_EQ(ReadString(u"SOFTWARE\\VekTolv", u""), u"the default");
  EXPECT_EQ(ReadString(u"SOFTWARE\\VekTolv", u"Path"), u"%HOME%/x");  // not expanded

  // Types do not mix; the other hive is separate.
  EXPECT_FALSE(RegReadDword(Hive::kCurrentUser, u"SOFTWARE\\VekTolv", u"IDLastedU", &dword));
  // A number is not converted to text on reading; the call fails as if the value were absent.
  EXPECT_EQ(ReadString(u"SOFTWARE\\VekTolv", u"autoLogin"), u"<none>");
  EXPECT_FALSE(RegReadString(Hive::kLocalMachine, u"SOFTWARE\\VekTolv", u"IDLastedU", &text));
  EXPECT_FALSE(RegWriteString(Hive::kCurrentUser, u"k", u"v", u"x", RegType::kDword));

  // Overwriting changes the type and value in place.
  ASSERT_TRUE(RegWriteString(Hive::kCurrentUser, u"software\\vektolv", u"AUTOLOGIN", u"now text"));
  // The write used another spelling of both key and name. Reading it through the first spelling
  // proves that the old number was replaced and no second entry was added.
  EXPECT_EQ(ReadString(u"SOFTWARE\\VekTolv", u"autoLogin"), u"now text");

  EXPECT_TRUE(RegDeleteValue(Hive::kCurrentUser, u"SOFTWARE\\VekTolv", u"autologin"));
  // The second delete finds nothing and says so, while the neighbouring value stays.
  EXPECT_FALSE(RegDeleteValue(Hive::kCurrentUser, u"SOFTWARE\\VekTolv", u"autologin"));
  EXPECT_EQ(ReadString(u"SOFTWARE\\VekTolv", u"autoLogin"), u"<none>");
  EXPECT_EQ(ReadString(u"SOFTWARE\\VekTolv", u"IDLastedU"), u"user one");

  struct stat st;
  ASSERT_EQ(stat(hive_path_.c_str(), &st), 0);
  // The mask drops the file type bits. The hive must be readable and writable by its owner alone,
  // and its folder open to nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryTest, StringsAreCutToTheByteLimitIncludingTheNul) {
  ASSERT_TRUE(
      RegWriteString(Hive::kLocalMachine, u"App Paths\\Vektolv.exe", u"Path", u"/opt/vektolv"));
  std::u16string out;
  ASSERT_TRUE(RegReadString(Hive::kLocalMachine, u"App Paths\\Vektolv.exe", u"Path", &out, 10));
  EXPECT_EQ(out, u"/opt");  // 10 bytes: four code units and the NUL
  // Two bytes hold just the NUL, so the read succeeds with an empty string. One byte cannot hold
  // even that, so the call below fails instead of returning a cut result.
  ASSERT_TRUE(RegReadString(Hive::kLocalMachine, u"App Paths\\Vektolv.exe", u"Path", &out, 2));
  EXPECT_EQ(out, u"");
  EXPECT_FALSE(RegReadString(Hive::kLocalMachine, u"App Paths\\Vektolv.exe", u"Path", &out, 1));
  // A string ends at its first NUL.
  ASSERT_TRUE(RegWriteString(Hive::kLocalMachine, u"k", u"n", std::u16string(u"ab\0cd", 5)));
  // The value was written from five code units with a NUL in the middle, yet only the two before
  // it come back.
  ASSERT_TRUE(RegReadString(Hive::kLocalMachine, u"k", u"n", &out));
  EXPECT_EQ(out, u"ab");
}

TEST_F(RegistryTest, AnyTextSurvivesTheFileForm) {
  // Holds the characters that the file uses as separators, tab and line feed, plus a literal %41
  // that must not come back as "A". The percent sign therefore has to be escaped too. The last
  // non-ASCII character needs a surrogate pair.
  const std::u16string awkward = u"tab\there\nnew line\r%41%%\x7F \u00E9\U0001D11E \\ end";
  ASSERT_TRUE(RegWriteString(Hive::kCurrentUser, u"Key\twith\nodd\u20ACname", awkward, awkward));
  // The key is looked up with a small k, so case is still ignored in a name that needs escaping.
  EXPECT_EQ(ReadString(u"key\twith\nodd\u20ACname", awkward), awkward);
  // The file keeps one value per line.
  const std::string bytes = HiveBytes();
  EXPECT_EQ(bytes.substr(0, 10), "VEKHIVE 1\n");
  // One line feed ends the header and one ends the value; those inside the key, name and text must
  // have been escaped.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2);
}

TEST_F(RegistryTest, MalformedHiveIsNeitherReadNorRewritten) {
  const char* const malformed[] = {
      "k\tn\tSZ\tv\n",                          // no header
      "VEKHIVE 2\nk\tn\tDWORD\t1\n",            // other header
      "VEKHIVE 1\nk\tn\tDWORD\t1",              // last line cut short
      "VEKHIVE 1\nk\tn\tDWORD\n",               // three fields
      "VEKHIVE 1\nk\tn\tDWORD\t1\tx\n",         // five fields
      "VEKHIVE 1\nk\tn\tQWORD\t1\n",            // unknown type
      "VEKHIVE 1\nk\tn\tDWORD\t4294967296\n",   // out of range
      "VEKHIVE 1\nk\tn\tDWORD\t-1\n",           // not a number
      "VEKHIVE 1\nk\tn\tSZ\tbad%4\n",           // cut escape
      "VEKHIVE 1\nk\tn\tSZ\tbad%G1\n",          // bad escape
      "VEKHIVE 1\nk\\\\x\tn\tSZ\tv\n",          // doubled separator
      "VEKHIVE 1\nk\tn\tSZ\ta\nK\tN\tSZ\tb\n",  // the same value twice
      "VEKHIVE 1\r\nk\tn\tSZ\ta\r\n",           // other line breaks
  };
  // The index is added to each failure message, since the cases have no names.
  for (size_t i = 0; i < std::size(malformed); ++i) {
    const std::string bytes = malformed[i];
    PutHive(bytes);
    std::u16string out;
    uint32_t dword;
    EXPECT_FALSE(RegReadString(Hive::kCurrentUser, u"k", u"n", &out)) << i;
    EXPECT_FALSE(RegReadDword(Hive::kCurrentUser, u"k", u"n", &dword)) << i;
    // The write names an unrelated key and is still refused: saving the hive anew could silently
    // drop the lines that were not understood.
    EXPECT_FALSE(RegWriteDword(Hive::kCurrentUser, u"other", u"v", 1)) << i;
    EXPECT_FALSE(RegDeleteValue(Hive::kCurrentUser, u"k", u"n")) << i;
    EXPECT_EQ(HiveBytes(), bytes) << i;
  }
  // An empty file is an empty hive.
  PutHive("");
  ASSERT_TRUE(RegWriteDword(Hive::kCurrentUser, u"k", u"n", 5));
  // The first write adds the header, followed by key, name, type and value separated by tabs.
  EXPECT_EQ(HiveBytes(), "VEKHIVE 1\nk\tn\tDWORD\t5\n");
}

TEST_F(RegistryTest, UnreadableHiveFailsCleanly) {
  // A folder where the hive file should be cannot be opened, even by root.
  std::filesystem::create_directories(hive_path_);
  std::u16string out;
  EXPECT_FALSE(RegReadString(Hive::kCurrentUser, u"k", u"n", &out));
  EXPECT_FALSE(RegWriteString(Hive::kCurrentUser, u"k", u"n", u"v"));
  // A failed write must not have replaced the folder with a file.
  EXPECT_TRUE(std::filesystem::is_directory(hive_path_));
  // Frees the path for the FIFO. Removing a folder this way works only if it is empty, so a
  // leftover inside it would make this throw.
  std::filesystem::remove(hive_path_);
  // A FIFO is refused without blocking.
  ASSERT_EQ(mkfifo(hive_path_.c_str(), 0600), 0);
  EXPECT_FALSE(RegReadString(Hive::kCurrentUser, u"k", u"n", &out));
  EXPECT_FALSE(RegWriteString(Hive::kCurrentUser, u"k", u"n", u"v"));
}

TEST_F(RegistryTest, ConcurrentWritersInSeveralProcessesLoseNoValue) {
  // Stored before the race, this value shows at the end whether any writer started from an empty
  // or outdated hive.
  ASSERT_TRUE(RegWriteString(Hive::kCurrentUser, u"Software\\Vektolv", u"before", u"kept"));
  const std::u16string child =
      platform::Utf8ToUtf16(VEK_TESTPROGS_DIR "/platform_child_sys_writer");
  constexpr int kCount = 100;
  const std::u16string count = platform::ToWide(kCount);
  const int a = platform::SpawnChild(child, u"w reg a " + count);
  const int b = platform::SpawnChild(child, u"w reg b " + count);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // This process writes too, while the children run.
  for (int i = 0; i < kCount; ++i) {
    // Writes under a lower-case key that is read back as Race below, while the children add their
    // own a and b names.
    ASSERT_TRUE(RegWriteDword(Hive::kCurrentUser, u"software\\race", u"p" + platform::ToWide(i),
                              static_cast<uint32_t>(i)));
  }
  // Both children must have ended before the values are counted, or late writes would look like
  // lost ones.
  for (const int pid : {a, b}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int found = 0;
  for (const char16_t* prefix : {u"a", u"b", u"p"}) {
    for (int i = 0; i < kCount; ++i) {
      uint32_t v = 0;
      // A value counts only if it is present and equals its index, so a number stored under the
      // wrong name is treated as lost. The total must be 3 * 100 = 300.
      if (RegReadDword(Hive::kCurrentUser, u"Software\\Race", prefix + platform::ToWide(i), &v) &&
          v == static_cast<uint32_t>(i)) {
        ++found;
      }
    }
  }
  EXPECT_EQ(found, 3 * kCount);
  EXPECT_EQ(ReadString(u"Software\\Vektolv", u"before"), u"kept");
}

}  // namespace
