// A host program that offers its own log utility: the library writes
// through the host's object instead of making one.
#include <gtest/gtest.h>

#include <filesystem>

#include "abi/module_export.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "support/log_utility.h"
#include "test_env.h"

namespace {
tolvid::_NCRsLogUtility* g_host_utility = nullptr;
int g_lookups = 0;
}  // namespace

extern "C" VEK_MODULE_EXPORT tolvid::_NCRsLogUtility* VekLogUtilityGetInstance() {
  ++g_lookups;
  if (g_host_utility == nullptr) g_host_utility = new tolvid::_NCRsLogUtility;
  return g_host_utility;
}

TEST(HostLogUtilityTest, LibraryUsesTheHostsUtility) {
  const std::string folder =
      platform::WideToAnsi(platform::RoamingAppDataFolder()) + "/Vektolv/TolvId";
  std::filesystem::create_directories(folder);
  tolvid::_NCRsLogUtility* used = tolvid::_NCRsLogUtility::GetInstance();
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(used, g_host_utility);
  EXPECT_EQ(tolvid::_NCRsLogUtility::GetInstance(), used);
  EXPECT_EQ(g_lookups, 1);
  tolvid::WriteLog(used, "through the host %d", 1);
  EXPECT_TRUE(std::filesystem::exists(folder + "/explogin.log"));
  // The host owns its utility; deleting it clears the library's pointer.
  delete g_host_utility;
  g_host_utility = nullptr;
  tolvid::_NCRsLogUtility* again = tolvid::_NCRsLogUtility::GetInstance();
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(g_lookups, 1) << "the host is asked only once";
}
