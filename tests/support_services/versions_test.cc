// File versions read back from stamped programs, and CompareFileVersion.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "support/file_versions.h"
#include "test_env.h"
#include "test_programs.h"

namespace {

std::u16string Wide(const std::string& text) { return platform::AnsiToWide(text); }

}  // namespace

TEST(FileVersionTest, ReadsTheStampedVersion) {
  const std::u16string child = Wide(supporttest::TestProgram("support_services_child_args"));
  // The stamp stores two parts in each 32-bit word: 0x00010002 is 1.2 and 0x0003000A is 3.10.
  EXPECT_EQ(tolvid::GetFileVersion(child.c_str()), u"1.2.3.10");
  EXPECT_EQ(tolvid::GetFileVersion(nullptr), Wide(VEK_PROJECT_VERSION)) << "the host program";
  const std::string text_file = vektest::TempRoot() + "/plain.txt";
  supporttest::WriteText(text_file, "no version here");
  // A file without a version and a missing file give the same text, so callers cannot tell them
  // apart by it.
  EXPECT_EQ(tolvid::GetFileVersion(Wide(text_file).c_str()), u"0.0.0.0");
  EXPECT_EQ(tolvid::GetFileVersion(u"/nonexistent/file"), u"0.0.0.0");
}

TEST(FileVersionTest, ParsesLikeUnsignedScan) {
  // `high` packs the first two parts and `low` the last two, 16 bits each, the earlier part in the
  // upper half.
  struct Case {
    const char16_t* text;
    uint32_t high;
    uint32_t low;
  };
  // In the case of twenty nines, 10^20 is a multiple of 65536, so one less leaves 65535, or
  // 0xFFFF. The -1 ends at 0xFFFF in the same way.
  const Case cases[] = {
      {u"1.2.3.10", 0x10002, 0x3000A},
      {u"1.2", 0x10002, 0},  // missing parts are 0
      {u"7", 0x70000, 0},
      {u"1.x.3.4", 0x10000, 0},      // parsing stops at the first bad part
      {u"65537.1.0.0", 0x10001, 0},  // parts modulo 65536
      {u" 1. 2.3.4", 0x10002, 0x30004},
      {u"", 0, 0},
      {u"garbage", 0, 0},
      {u"99999999999999999999.1", 0xFFFF0001, 0},  // wraps modulo 2^32, then 65536
      {u"-1.0.0.1", 0xFFFF0000, 1},
  };
  for (const Case& c : cases) {
    const tolvid::VersionPair pair = tolvid::ParseVersionPair(c.text);
    EXPECT_EQ(pair.high, c.high) << platform::WideToAnsi(c.text);
    EXPECT_EQ(pair.low, c.low) << platform::WideToAnsi(c.text);
  }
}

TEST(CompareFileVersionTest, AllOperatorsAgainstAFileOf1_2_3_10) {
  const std::u16string child = Wide(supporttest::TestProgram("support_services_child_args"));
  struct Case {
    const char16_t* op;
    const char16_t* version;
    int32_t expected;
  };
  // The file's version stands on the left of the operator. Against 1.3 the first word decides,
  // 0x10002 being below 0x10003; against 1.1.65535.65535 it decides too, however large the last
  // parts are. An operator outside the six known ones gives 0: "=>" with 1.0 would be 1 if it were
  // read as ">=".
  const Case cases[] = {
      // 1.2.3.4 is lower than 1.2.3.10: compared as numbers, not as text.
      {u"<", u"1.2.3.4", 0},   {u"<=", u"1.2.3.4", 0},
      {u">", u"1.2.3.4", 1},   {u">=", u"1.2.3.4", 1},
      {u"=", u"1.2.3.4", 0},   {u"!=", u"1.2.3.4", 1},
      {u"=", u"1.2.3.10", 1},  {u"<=", u"1.2.3.10", 1},
      {u">=", u"1.2.3.10", 1}, {u"<", u"1.2.3.10", 0},
      {u">", u"1.2.3.10", 0},  {u"!=", u"1.2.3.10", 0},
      {u"<", u"1.3", 1},       {u">", u"1.1.65535.65535", 1},
      {u"==", u"1.2.3.10", 0}, {u"", u"1.2.3.10", 0},
      {u"=>", u"1.0", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tolvid::CompareFileVersion(child.c_str(), c.op, c.version), c.expected)
        << platform::WideToAnsi(c.op) << " " << platform::WideToAnsi(c.version);
  }
}

TEST(CompareFileVersionTest, NoVersionOrNullArgumentGivesZero) {
  const std::string text_file = vektest::TempRoot() + "/plain.txt";
  supporttest::WriteText(text_file, "no version here");
  const std::u16string plain = Wide(text_file);
  for (const char16_t* op : {u"<", u"<=", u">", u">=", u"=", u"!="}) {
    EXPECT_EQ(tolvid::CompareFileVersion(plain.c_str(), op, u"1.0.0.0"), 0)
        << platform::WideToAnsi(op);
    EXPECT_EQ(tolvid::CompareFileVersion(plain.c_str(), op, u"0.0.0.0"), 0)
        << platform::WideToAnsi(op);
  }
  const std::u16string child = Wide(supporttest::TestProgram("support_services_child_args"));
  EXPECT_EQ(tolvid::CompareFileVersion(nullptr, u"=", u"1.2.3.10"), 0);
  // With all arguments present this comparison gives 1, so the 0 here and in the next check comes
  // from the null.
  EXPECT_EQ(tolvid::CompareFileVersion(child.c_str(), nullptr, u"1.2.3.10"), 0);
  EXPECT_EQ(tolvid::CompareFileVersion(child.c_str(), u"=", nullptr), 0);
}
