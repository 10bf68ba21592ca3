// The user information store and the process property cache; the service
// time and the day's experience total over the real property store.
#include <gtest/gtest.h>

#include "core/global_property_cache.h"
#include "core/user_info_data.h"
#include "net_test_env.h"
#include "platform/clock.h"
#include "support/share_data.h"

namespace tolvid {
namespace {

TEST(CUserInfoData, KeysAreCaseSensitiveAndRecordsAreCopied) {
  // The store is one object for the whole process, so records set here outlive the test.
  CUserInfoData& store = CUserInfoData::GetInstance();
  UserInfo info;
  info.account_id = u"42";
  info.cookie_text = u"c";
  store.SetUserInfo(u"Tolv", info);
  // Null and empty keys are ignored when storing and report "not found" when reading, so neither
  // can become a shared record.
  store.SetUserInfo(nullptr, info);
  store.SetUserInfo(u"", info);

  UserInfo out;
  EXPECT_FALSE(store.GetUserInfo(u"never", &out));
  EXPECT_FALSE(store.GetUserInfo(u"tolv", &out));
  EXPECT_FALSE(store.GetUserInfo(nullptr, &out));
  EXPECT_FALSE(store.GetUserInfo(u"", &out));
  ASSERT_TRUE(store.GetUserInfo(u"Tolv", &out));
  EXPECT_EQ(out.account_id, u"42");

  info.account_id = u"43";
  // Storing under an existing key replaces the whole record.
  store.SetUserInfo(u"Tolv", info);
  ASSERT_TRUE(store.GetUserInfo(u"Tolv", &out));
  EXPECT_EQ(out.account_id, u"43");
}

TEST(CGlobalPropertyCache, KeysIgnoreAsciiCaseAndValuesKeepTheirs) {
  CGlobalPropertyCache& cache = CGlobalPropertyCache::GetInstance();
  EXPECT_EQ(cache.SetTextValue(u"tolv.property_global_cache_path", u"/Data/Here"), 1);
  std::u16string value;
  // Keys are matched after folding A to Z, so both spellings find the lower-case entry, while the
  // path keeps its capitals.
  for (const char16_t* key :
       {u"TOLV.PROPERTY_GLOBAL_CACHE_PATH", u"Tolv.Property_Global_Cache_Path"}) {
    ASSERT_EQ(cache.GetTextValue(key, &value), 1);
    EXPECT_EQ(value, u"/Data/Here");
  }
  // Only ASCII letters fold.
  cache.SetTextValue(u"\u00e9x", u"1");
  // The x and X would match, but U+00E9 and U+00C9 differ only by a case pair outside ASCII and
  // stay separate keys.
  EXPECT_EQ(cache.GetTextValue(u"\u00c9X", &value), 0);
  EXPECT_EQ(cache.SetTextValue(nullptr, u"x"), 0);
  EXPECT_EQ(cache.GetTextValue(nullptr, &value), 0);

  int64_t number = 0;
  cache.SetIntValue(u"tolv.500001.1001", -7);
  ASSERT_EQ(cache.GetIntValue(u"TOLV.500001.1001", &number), 1);
  EXPECT_EQ(number, -7);
  cache.SetTextValue(u"text", u"abc");
  number = 5;
  // Text that is no number still counts as found: the call returns 1 and overwrites the 5 with 0.
  // Callers cannot tell this from a stored zero.
  ASSERT_EQ(cache.GetIntValue(u"text", &number), 1);
  EXPECT_EQ(number, 0);
  // Leading digits are read and the rest is ignored. The number is above the 32-bit maximum of
  // 2147483647, so it must be parsed as 64 bits.
  cache.SetTextValue(u"big", u"99999999999 tail");
  ASSERT_EQ(cache.GetIntValue(u"big", &number), 1);
  EXPECT_EQ(number, 99999999999);

  // Removes text and integer entries alike, and leaves the process-wide cache empty for other
  // tests.
  cache.Clear();
  EXPECT_EQ(cache.GetTextValue(u"tolv.property_global_cache_path", &value), 0);
  EXPECT_EQ(cache.GetIntValue(u"tolv.500001.1001", &number), 0);
}

class ServerTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::PrepareProcess();
    ASSERT_NE(GetShareData(), nullptr) << "VekExpData.so must be in the stage folder";
    // Properties live in the real store, so times and totals left by an earlier test have to be
    // removed first.
    ResetProductProperties(u"tolv");
  }
};

TEST_F(ServerTimeTest, WithoutPropertiesIsTheTickCountInSeconds) {
  // The result is bracketed by two readings, as the clock moves during the call. As a signed
  // 32-bit value the millisecond count turns negative after about 24.8 days, and then the
  // comparison is left out.
  int64_t before = static_cast<int32_t>(platform::GetTickCount()) / 1000;
  int64_t result = CUserInfoData::GetServerTime(u"tolv");
  int64_t after = static_cast<int32_t>(platform::GetTickCount()) / 1000;
  if (before >= 0) {
    EXPECT_GE(result, before);
    EXPECT_LE(result, after);
  }
}

TEST_F(ServerTimeTest, AddsElapsedSecondsOrKeepsServiceTimeWhenTickIsBehind) {
  int32_t now = static_cast<int32_t>(platform::GetTickCount());
  SetIntProperty(u"tolv", u"srv_time", 1700000000);
  // The local reading is set 5500 ms in the past. Whole seconds are added, so 5500 / 1000 gives 5
  // and the result is at least 1700000005; the upper bound leaves room for a slow run.
  SetIntProperty(u"tolv", u"local_time", now - 5500);
  int32_t t = CUserInfoData::GetServerTime(u"tolv");
  EXPECT_GE(t, 1700000005);
  EXPECT_LE(t, 1700000007);
  // "local_time" ahead of the tick count (the counter wrapped): unchanged.
  SetIntProperty(u"tolv", u"local_time", now + 100000);
  EXPECT_EQ(CUserInfoData::GetServerTime(u"tolv"), 1700000000);
}

TEST_F(ServerTimeTest, AddIncrExpAccumulates) {
  CUserInfoData::AddIncrExp(u"tolv", 5);
  CUserInfoData::AddIncrExp(u"tolv", 7);
  // 5 and then 7 add up to 12. The total is kept per product, so "pel" is not touched.
  EXPECT_EQ(GetIntPropertyOr0(u"tolv", u"incr_exp"), 12);
  EXPECT_EQ(GetIntPropertyOr0(u"pel", u"incr_exp"), 0);
}

}  // namespace
}  // namespace tolvid
