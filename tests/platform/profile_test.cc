/*
 * Exercises INI reading and writing against real files in a folder of its own for each test. The
 * fixture puts raw bytes on disk, reads keys back through the profile functions, and compares the
 * file byte for byte after a write, so a lost indent, line break or byte order mark counts as a
 * failure. The tests go from lookup and number parsing to in-place updates, refused writes and
 * unusual files. The last one starts two child processes that write to the same file at once, then
 * looks up each key they should have added.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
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

using platform::GetPrivateProfileInt;
using platform::GetPrivateProfileString;
using platform::WritePrivateProfileString;

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name is what keeps folders apart below the shared root, so a file left by one
    // test is not found by another that expects it to be missing.
    folder_ = vektest::TempRoot() + "/ini-" + info->name();
    std::filesystem::create_directories(folder_);
    path_ = folder_ + "/tolvid.ini";
    wide_path_ = platform::Utf8ToUtf16(path_);
  }

  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the next call reads it. Opening it this way also truncates, so a second Put
  // replaces the earlier contents entirely.
  void Put(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Bytes() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The size counts UTF-16 code units and includes room for a terminator, so a size of 4 yields at
  // most three characters. The odd default makes a missing key distinguishable from a key with an
  // empty value.
  std::u16string Get(std::u16string_view section, std::u16string_view key,
                     std::u16string_view def = u"<def>", size_t size = 260) {
    return GetPrivateProfileString(section, key, def, size, wide_path_);
  }

  std::string folder_;
  std::string path_;
  std::u16string wide_path_;
};

TEST_F(ProfileTest, MissingFileSectionOrKeyGivesTheDefault) {
  EXPECT_EQ(Get(u"AddCookie", u"adddate"), u"<def>");
  EXPECT_EQ(GetPrivateProfileInt(u"AddCookie", u"adddate", 17, wide_path_), 17);
  Put("[AddCookie]\nother=1\n");
  EXPECT_EQ(Get(u"AddCookie", u"adddate"), u"<def>");
  EXPECT_EQ(Get(u"level", u"day"), u"<def>");
  // The default is cut to the size too, and loses trailing spaces.
  EXPECT_EQ(Get(u"level", u"day", u"abcdef  ", 4), u"abc");
  // Here the size is large enough for the whole default, which shows that the trailing spaces go
  // even when nothing is cut.
  EXPECT_EQ(Get(u"level", u"day", u"ab  ", 10), u"ab");
}

TEST_F(ProfileTest, LookupRules) {
  Put("; comment = not a key\n"
      "orphan=before any section\n"
      "  [ UserOrNick ]  trailing text\n"
      "  NameType  =  2  \r\n"
      "nickname=\"  quoted  \"\n"
      "single='x'\n"
      "half=\"open\n"
      "flag\n"
      "empty=\n"
      "dup=first\n"
      "dup=second\n"
      "[usERORnick]\n"
      "late=in a second section of the same name\n"
      "[broken\n"
      "after=still in UserOrNick's second copy\n"
      "[Other]\n"
      "nickname=other\n");
  // One lookup covers several rules: the section name is trimmed inside its brackets, text after
  // the closing bracket is ignored, names match without regard to case, and the spaces and
  // carriage return around the 2 are dropped.
  EXPECT_EQ(Get(u"userornick", u"NAMETYPE"), u"2");
  EXPECT_EQ(Get(u"UserOrNick", u" nametype "), u"2");
  // Trimming happens outside the quotes and then one matching pair is removed, so the inner spaces
  // survive. A lone opening quote, as in half, stays part of the value.
  EXPECT_EQ(Get(u"UserOrNick", u"nickname"), u"  quoted  ");
  EXPECT_EQ(Get(u"UserOrNick", u"single"), u"x");
  EXPECT_EQ(Get(u"UserOrNick", u"half"), u"\"open");
  EXPECT_EQ(Get(u"UserOrNick", u"flag"), u"<def>");  // a line without '='
  // A key with nothing after the equals sign exists, so it gives an empty string and not the
  // default.
  EXPECT_EQ(Get(u"UserOrNick", u"empty"), u"");
  EXPECT_EQ(Get(u"UserOrNick", u"dup"), u"first");
  EXPECT_EQ(Get(u"UserOrNick", u"late"), u"<def>");  // only the first section counts
  EXPECT_EQ(Get(u"UserOrNick", u"orphan"), u"<def>");
  EXPECT_EQ(Get(u"UserOrNick", u"; comment"), u"<def>");
  EXPECT_EQ(Get(u"Other", u"nickname"), u"other");
  // The quotes come off before the cut: size 5 leaves four characters, two spaces and "qu".
  // Cutting first would have kept the opening quote.
  EXPECT_EQ(Get(u"UserOrNick", u"nickname", u"", 5), u"  qu");
  EXPECT_EQ(Get(u"UserOrNick", u"nickname", u"", 0), u"");
}

TEST_F(ProfileTest, IntegerValues) {
  // Parsing takes an optional sign and leading digits and stops at the first other character, so
  // 0x10 gives 0 and "12 34" gives 12. Results wrap to 32 bits: 4294967295 becomes -1 and
  // 4294967296 becomes 0. Text without digits gives 0, while an empty value gives the default 99,
  // just as a missing key does.
  Put("[n]\na=42\nb=-7\nc=+3abc\nd=abc\ne=\nf=4294967295\ng=4294967296\nh=0x10\n"
      "i=  12 34\n");
  struct {
    const char16_t* key;
    int expected;
  } const cases[] = {{u"a", 42}, {u"b", -7}, {u"c", 3}, {u"d", 0},  {u"e", 99},
                     {u"f", -1}, {u"g", 0},  {u"h", 0}, {u"i", 12}, {u"missing", 99}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetPrivateProfileInt(u"n", c.key, 99, wide_path_), c.expected)
        << platform::Utf16ToUtf8(c.key);
  }
}

TEST_F(ProfileTest, WriteUpdatesOneLineInPlaceAndKeepsTheRest) {
  Put("; settings\r\n"
      "[AddCookie]\r\n"
      "  AddDate = 19000 \r\n"
      "keep=me ; not a comment\r\n"
      "\r\n"
      "[level]\r\n"
      "day=3");
  // The match ignores case, but the rewritten line keeps the file's own indent and spelling of the
  // key. Only the spaces around the equals sign and after the value disappear.
  ASSERT_TRUE(WritePrivateProfileString(u"addcookie", u"adddate", u"19815", wide_path_));
  EXPECT_EQ(Bytes(),
            "; settings\r\n"
            "[AddCookie]\r\n"
            "  AddDate=19815\r\n"
            "keep=me ; not a comment\r\n"
            "\r\n"
            "[level]\r\n"
            "day=3");
  // A new key goes after the section's last line, before the blank line;
  // a new key at the end of a file without a final line break gets one.
  ASSERT_TRUE(WritePrivateProfileString(u"AddCookie", u"count", u"2", wide_path_));
  ASSERT_TRUE(WritePrivateProfileString(u"level", u"month", u"4", wide_path_));
  EXPECT_EQ(Bytes(),
            "; settings\r\n"
            "[AddCookie]\r\n"
            "  AddDate=19815\r\n"
            "keep=me ; not a comment\r\n"
            "count=2\r\n"
            "\r\n"
            "[level]\r\n"
            "day=3\r\n"
            "month=4\r\n");
  // A new section is appended after a blank line.
  ASSERT_TRUE(WritePrivateProfileString(u"main", u"ver", u"", wide_path_));
  const std::string tail = "month=4\r\n\r\n[main]\r\nver=\r\n";
  const std::string bytes = Bytes();
  // Without this check a shorter file would make the subtraction below wrap around, and substr
  // would throw instead of reporting a plain failure.
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
  EXPECT_EQ(Get(u"main", u"ver"), u"");
  EXPECT_EQ(Get(u"AddCookie", u"keep"), u"me ; not a comment");
}

TEST_F(ProfileTest, EachLineBreakStyleIsReadAndKeptByWrites) {
  // The same file with CR-only, LF and CR LF breaks: every key is found, and
  // writes (an update, a new key in the first section, a new section) land
  // where they belong with the file's own break.
  for (const std::string br : {"\r", "\n", "\r\n"}) {
    SCOPED_TRACE(br == "\r" ? "CR" : br == "\n" ? "LF" : "CRLF");
    // Puts the break after each line, the last one included, so input and expected output are
    // built with the same style.
    const auto lines = [&](std::initializer_list<const char*> list) {
      std::string text;
      for (const char* line : list) text += std::string(line) + br;
      return text;
    };
    Put(lines({"[a]", "k=1", "k2=2", "[b]", "k=3"}));
    // With CR-only breaks, a reader that splits at LF alone would see the whole file as one line
    // and find no key. Having k beside k2 also shows that names are compared whole, not by prefix.
    EXPECT_EQ(Get(u"a", u"k"), u"1");
    EXPECT_EQ(Get(u"a", u"k2"), u"2");
    EXPECT_EQ(Get(u"b", u"k"), u"3");
    EXPECT_EQ(Get(u"a", u"k3"), u"<def>");
    ASSERT_TRUE(WritePrivateProfileString(u"a", u"k3", u"new", wide_path_));
    ASSERT_TRUE(WritePrivateProfileString(u"b", u"k", u"4", wide_path_));
    ASSERT_TRUE(WritePrivateProfileString(u"c", u"x", u"5", wide_path_));
    // The empty string stands for the blank line written before a new section. The new k3 lands
    // before [b], so the later update of k in [b] must find its line at a shifted position.
    EXPECT_EQ(Bytes(), lines({"[a]", "k=1", "k2=2", "k3=new", "[b]", "k=4", "", "[c]", "x=5"}));
    EXPECT_EQ(Get(u"a", u"k3"), u"new");
    EXPECT_EQ(Get(u"b", u"k"), u"4");

    // A last line without a break gets the file's break before a new key.
    Put("[a]" + br + "k=1");
    ASSERT_TRUE(WritePrivateProfileString(u"a", u"k2", u"2", wide_path_));
    EXPECT_EQ(Bytes(), lines({"[a]", "k=1", "k2=2"}));
  }
}

TEST_F(ProfileTest, WriteCreatesTheFileButNotItsFolder) {
  ASSERT_TRUE(WritePrivateProfileString(u"level", u"day", u"\u00E9t\u00E9", wide_path_));
  // A new file gets LF breaks and UTF-8 text without a byte order mark, and its first section has
  // no blank line before it.
  EXPECT_EQ(Bytes(), "[level]\nday=\xC3\xA9t\xC3\xA9\n");
  EXPECT_EQ(Get(u"LEVEL", u"DAY"), u"\u00E9t\u00E9");
  const std::u16string nowhere = platform::Utf8ToUtf16(folder_ + "/missing/x.ini");
  EXPECT_FALSE(WritePrivateProfileString(u"level", u"day", u"1", nowhere));
}

TEST_F(ProfileTest, WritesThatWouldChangeTheStructureAreRefused) {
  const std::string original = "[level]\nday=3\n";
  Put(original);
  const struct {
    const char16_t* section;
    std::u16string key;
    std::u16string value;
  } refused[] = {
      {u"level", u"day", u"4\n[evil]\nx=1"},
      {u"level", u"day", u"4\r"},
      {u"level", u"a=b", u"1"},
      {u"lev]el", u"day", u"1"},
      {u"lev\nel", u"day", u"1"},
      {u"level", u"", u"1"},
      {u"level", u"[x]", u"1"},
      {u"level", u";x", u"1"},
      {u"level", u"day", std::u16string(u"a\0b", 3)},
  };
  // Each entry would either be read back as something else, such as a new section, a comment or a
  // different key, or has no usable key. The embedded NUL is built with an explicit length of 3,
  // since the constructor would otherwise stop after the "a".
  for (const auto& r : refused) {
    EXPECT_FALSE(WritePrivateProfileString(r.section, r.key, r.value, wide_path_))
        << platform::Utf16ToUtf8(r.key) << "=" << platform::Utf16ToUtf8(r.value);
  }
  EXPECT_EQ(Bytes(), original);
}

TEST_F(ProfileTest, ByteOrderMarksAreReadAndKept) {
  Put("\xEF\xBB\xBF[main]\nver=5\n");
  // The mark sits directly before the bracket, so the section is found only if the mark is skipped
  // first.
  EXPECT_EQ(Get(u"main", u"ver"), u"5");
  ASSERT_TRUE(WritePrivateProfileString(u"main", u"ver", u"6", wide_path_));
  EXPECT_EQ(Bytes(), "\xEF\xBB\xBF[main]\nver=6\n");

  // UTF-16LE: "[main]\r\nver=\u20AC\r\n"
  std::string utf16 = "\xFF\xFE";
  for (const char16_t c : std::u16string(u"[main]\r\nver=\u20AC\r\n")) {
    // Low byte first: U+20AC is stored as AC 20.
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  Put(utf16);
  EXPECT_EQ(Get(u"main", u"ver"), u"\u20AC");
  ASSERT_TRUE(WritePrivateProfileString(u"main", u"name", u"x", wide_path_));
  const std::string bytes = Bytes();
  ASSERT_EQ(bytes.size() % 2, 0u);
  std::u16string decoded;
  // Starts at 2 to step over the mark. The casts to unsigned char matter where char is signed: AC
  // would otherwise be extended with one bits and spoil the high half.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    decoded.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(decoded, u"[main]\r\nver=\u20AC\r\nname=x\r\n");
}

TEST_F(ProfileTest, IllFormedTextElsewhereSurvivesAWrite) {
  const std::string bad_line = "junk=\xFF\xC0\x80\n";
  Put("[a]\n" + bad_line + "k=1\n");
  ASSERT_TRUE(WritePrivateProfileString(u"a", u"k", u"2", wide_path_));
  // Decoding turns the three bad bytes into three replacement characters, so a writer that saved
  // its decoded text would damage this line. The original bytes must come through instead.
  EXPECT_EQ(Bytes(), "[a]\n" + bad_line + "k=2\n");
  EXPECT_EQ(Get(u"a", u"junk"), u"\uFFFD\uFFFD\uFFFD");
}

TEST_F(ProfileTest, OversizedOrUnusualFilesAreTreatedAsMissing) {
  Put("[a]\nk=1\n");
  // One byte over 16 MiB, with the valid section still at the start, so the size alone explains
  // why the key is not found.
  std::filesystem::resize_file(path_, (16u << 20) + 1);  // sparse
  EXPECT_EQ(Get(u"a", u"k"), u"<def>");
  EXPECT_FALSE(WritePrivateProfileString(u"a", u"k", u"2", wide_path_));
  EXPECT_EQ(std::filesystem::file_size(path_), (16u << 20) + 1);

  const std::string fifo = folder_ + "/fifo.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Nobody has the other end of the FIFO open, so an ordinary blocking open would hang the test
  // here.
  EXPECT_EQ(GetPrivateProfileString(u"a", u"k", u"d", 10, platform::Utf8ToUtf16(fifo)), u"d");
  EXPECT_FALSE(WritePrivateProfileString(u"a", u"k", u"2", platform::Utf8ToUtf16(fifo)));
}

TEST_F(ProfileTest, TwoProcessesWritingTheSameFileLoseNothing) {
  const std::u16string child =
      platform::Utf8ToUtf16(VEK_TESTPROGS_DIR "/platform_child_sys_writer");
  constexpr int kCount = 60;
  const std::u16string count = platform::ToWide(kCount);
  const std::u16string args = u" ini \"" + wide_path_ + u"\" ";
  // Both children are started before either is waited for, so their writes can overlap. They add
  // to the same section under different prefixes, a and b.
  const int a = platform::SpawnChild(child, u"w" + args + u"a " + count);
  const int b = platform::SpawnChild(child, u"w" + args + u"b " + count);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  for (const int pid : {a, b}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int i = 0; i < kCount; ++i) {
    const std::u16string n = platform::ToWide(i);
    // A writer that saved an outdated copy of the file would erase the other's keys, and those
    // would read back as the default.
    EXPECT_EQ(Get(u"race", u"a" + n), n);
    EXPECT_EQ(Get(u"race", u"b" + n), n);
  }
}

}  // namespace
