// VekExpData.dll on Windows: the property store over the cross-built LMDB
// in the runtime folder, reached through its export as the library does.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "abi/share_data_abi.h"

namespace {

TEST(ShareDataStore, ValuesRoundTripThroughTheModule) {
  HMODULE module = LoadLibraryA(VEK_EXPDATA_MODULE);
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  auto create = reinterpret_cast<expdata::CreateShareDataFn>(
      reinterpret_cast<void*>(GetProcAddress(module, expdata::kCreateShareDataSymbol)));
  ASSERT_NE(create, nullptr);
  expdata::IShareData* store = create(0, 0);
  ASSERT_NE(store, nullptr);
  ASSERT_NE(store->Init(u"tolv", 0), 0);

  store->SetInt(u"tolv.level", 42, 0);
  int64_t level = 0;
  EXPECT_NE(store->GetInt(u"tolv.level", &level, 0), 0);
  EXPECT_EQ(level, 42);

  store->BeginUpdate();
  store->SetText(u"tolv.name", u"n\u00e4me", 0);
  store->SetIntById(7, -3);
  store->EndUpdate();
  char16_t text[16] = {};
  uint32_t size = sizeof(text);
  EXPECT_NE(store->GetBytes(u"tolv.name", text, &size, 0), 0);
  EXPECT_EQ(std::u16string(text), u"n\u00e4me");
  int64_t by_id = 0;
  EXPECT_NE(store->GetIntById(7, &by_id), 0);
  EXPECT_EQ(by_id, -3);

  store->ResetProduct(u"tolv");
  EXPECT_EQ(store->GetInt(u"tolv.level", &level, 0), 0);
  EXPECT_NE(store->GetIntById(7, &by_id), 0);
  store->Release();
}

}  // namespace
