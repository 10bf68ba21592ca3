// VekExpData.dll on Windows: the property store over the cross-built LMDB
// in the runtime folder, reached through its export as the library does.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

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

  // Calls that report through their return value give non-zero for success and 0 for failure, so
  // each read is checked for that before its value is compared.
  store->SetInt(u"tolv.level", 42, 0);
  int64_t level = 0;
  EXPECT_NE(store->GetInt(u"tolv.level", &level, 0), 0);
  EXPECT_EQ(level, 42);

  // The batch mixes a named value with one stored by number, and both are read back only after
  // EndUpdate.
  store->BeginUpdate();
  store->SetText(u"tolv.name", u"n\u00e4me", 0);
  store->SetIntById(7, -3);
  store->EndUpdate();
  char16_t text[16] = {};
  // The size goes in as bytes, not characters: 16 units of char16_t make 32. The zero-filled
  // buffer keeps the shorter text terminated for the u16string below.
  uint32_t size = sizeof(text);
  EXPECT_NE(store->GetBytes(u"tolv.name", text, &size, 0), 0);
  EXPECT_EQ(std::u16string(text), u"n\u00e4me");
  int64_t by_id = 0;
  EXPECT_NE(store->GetIntById(7, &by_id), 0);
  EXPECT_EQ(by_id, -3);

  // The reset must drop the values named under the product yet keep the value with id 7, so the
  // first read now fails and the second still succeeds.
  store->ResetProduct(u"tolv");
  EXPECT_EQ(store->GetInt(u"tolv.level", &level, 0), 0);
  EXPECT_NE(store->GetIntById(7, &by_id), 0);
  store->Release();
}

// Threads that write in batches and then end: every write is kept, and the
// threads' ends (which free their batch state) do not hang the process.
TEST(ShareDataStore, ThreadsWritingInBatchesLoseNothing) {
  HMODULE module = LoadLibraryA(VEK_EXPDATA_MODULE);
  ASSERT_NE(module, nullptr);
  auto create = reinterpret_cast<expdata::CreateShareDataFn>(
      reinterpret_cast<void*>(GetProcAddress(module, expdata::kCreateShareDataSymbol)));
  ASSERT_NE(create, nullptr);
  expdata::IShareData* store = create(0, 0);
  ASSERT_NE(store, nullptr);
  ASSERT_NE(store->Init(u"tolv", 0), 0);
  constexpr int kThreads = 4;
  constexpr int kValues = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([store, t] {
      // Each thread writes 50 values in 10 batches of 5. kValues has to stay a multiple of 5, or
      // the inner loop would write past it.
      for (int i = 0; i < kValues; i += 5) {
        store->BeginUpdate();
        for (int j = i; j < i + 5; ++j) {
          const std::string name = "tolv.t" + std::to_string(t) + "_" + std::to_string(j);
          // Thread 2 stores 2007 under "tolv.t2_7"; as j stays below 1000, no two threads write
          // the same value, and a mix-up between them shows.
          store->SetInt(std::u16string(name.begin(), name.end()).c_str(), t * 1000 + j, 0);
        }
        store->EndUpdate();
      }
      store->Release();
    });
  }
  // Joining first means that every batch has ended and every thread has exited before the main
  // thread reads.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int j = 0; j < kValues; ++j) {
      const std::string name = "tolv.t" + std::to_string(t) + "_" + std::to_string(j);
      // No thread writes -1, so a read that reports success without storing a value is caught too.
      int64_t value = -1;
      ASSERT_NE(store->GetInt(std::u16string(name.begin(), name.end()).c_str(), &value, 0), 0)
          << name;
      EXPECT_EQ(value, t * 1000 + j);
    }
  }
}

}  // namespace
