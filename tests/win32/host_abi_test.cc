// VekExpLogin.dll as a Windows host reaches it: loaded by path, its three
// exports found by their plain names, and the interface methods called
// through the object's table with the calling convention the platform's
// usual compiler uses for them (declared here, independently of the
// library's header), checking that the stack is balanced after each call.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "tolvid/records.h"

namespace {

#if defined(_WIN64)
#define HOST_METHOD
#define HOST_EXPORT
#else
#define HOST_METHOD __attribute__((thiscall))
#define HOST_EXPORT __attribute__((stdcall))
#endif

// The entry points and slots as a host declares them.
using CreateFn = void*(HOST_EXPORT*)();
using InstallFn = int32_t(HOST_EXPORT*)();
using StartFn = int32_t(HOST_METHOD*)(void* self, const char16_t* key, int32_t reserved);
using StopFn = void(HOST_METHOD*)(void* self, const char16_t* key);
using SetValueFn = int32_t(HOST_METHOD*)(void* self, const char16_t* key, int32_t code,
                                         intptr_t value, int32_t id);
using GetValueFn = int32_t(HOST_METHOD*)(void* self, const char16_t* key, int32_t code, void* data);
using SignInFn = int32_t(HOST_METHOD*)(void* self, const char16_t* key,
                                       tolvid::UserAccountRecord record, int32_t reserved);
using SignOutFn = void(HOST_METHOD*)(void* self, const char16_t* key, int32_t reason);
using DoActionFn = int32_t(HOST_METHOD*)(void* self, const char16_t* key, int32_t code,
                                         int32_t reserved, int32_t first, int32_t second);
using InitFn = int32_t(HOST_METHOD*)(void* self, int32_t ignored);
using QueryFn = int32_t(HOST_METHOD*)(void* self, int32_t ignored, int32_t code, int64_t* result);

// The stack pointer, read right around a call: a callee that pops more or
// fewer bytes than the caller expects leaves it moved.
inline uintptr_t StackPointer() {
  uintptr_t sp;
#if defined(_WIN64)
  __asm__ volatile("mov %%rsp, %0" : "=r"(sp));
#else
  __asm__ volatile("mov %%esp, %0" : "=r"(sp));
#endif
  return sp;
}

template <typename Fn>
Fn Slot(void* object, int slot) {
  void** table = *static_cast<void***>(object);
  return reinterpret_cast<Fn>(table[slot]);
}

struct ModuleCloser {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};

class HostAbi : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = std::string(VEK_STAGE) + "/VekExpLogin.dll";
    const std::wstring wide(path.begin(), path.end());
    module_.reset(LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    ASSERT_NE(module_, nullptr) << "error " << GetLastError();
  }

  void* Export(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(module_.get(), name));
  }

  std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleCloser> module_;
};

TEST_F(HostAbi, ExportsAreFoundByTheirPlainNames) {
  for (const char* name : {"CreateExpLogin", "CreateVekLoginMgr", "InstallTolvidPackage"}) {
    EXPECT_NE(Export(name), nullptr) << name;
  }
  EXPECT_EQ(Export("CreateExpLogin@0"), nullptr);
  EXPECT_EQ(Export("_CreateExpLogin@0"), nullptr);
}

TEST_F(HostAbi, ExpLoginMethodsKeepTheStackBalanced) {
  auto create = reinterpret_cast<CreateFn>(Export("CreateExpLogin"));
  ASSERT_NE(create, nullptr);
  uintptr_t before = StackPointer();
  void* object = create();
  EXPECT_EQ(StackPointer(), before);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(create(), object);

  // Keys the proxy refuses, and a key that was never started: every
  // operation answers 0 without creating an instance.
  const char16_t* refused[] = {nullptr, u"", u"a", u"abcdefgh"};
  for (const char16_t* key : refused) {
    before = StackPointer();
    EXPECT_EQ(Slot<StartFn>(object, 0)(object, key, 0), 0);
    EXPECT_EQ(StackPointer(), before);
  }
  before = StackPointer();
  Slot<StopFn>(object, 1)(object, u"zz");
  EXPECT_EQ(StackPointer(), before);
  EXPECT_EQ(Slot<SetValueFn>(object, 2)(object, u"zz", 500001, 7, 3), 0);
  EXPECT_EQ(StackPointer(), before);
  int32_t data = 0;
  EXPECT_EQ(Slot<GetValueFn>(object, 3)(object, u"zz", 1, &data), 0);
  EXPECT_EQ(StackPointer(), before);

  // The 9488-byte record goes on the stack by value, then the reserved
  // integer; the callee pops both.
  auto record = std::make_unique<tolvid::UserAccountRecord>();
  std::memset(record.get(), 0, sizeof(*record));
  record->account_type = 1;
  EXPECT_EQ(Slot<SignInFn>(object, 4)(object, u"zz", *record, 0), 0);
  EXPECT_EQ(StackPointer(), before);
  Slot<SignOutFn>(object, 5)(object, u"zz", 0);
  EXPECT_EQ(StackPointer(), before);
  EXPECT_EQ(Slot<DoActionFn>(object, 6)(object, u"zz", 201, 0, 5, 0), 0);
  EXPECT_EQ(StackPointer(), before);
}

TEST_F(HostAbi, LoginManagerMethodsKeepTheStackBalanced) {
  auto create = reinterpret_cast<CreateFn>(Export("CreateVekLoginMgr"));
  ASSERT_NE(create, nullptr);
  void* manager = create();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(create(), manager);
  const uintptr_t before = StackPointer();
  EXPECT_EQ(Slot<InitFn>(manager, 0)(manager, 0), 1);
  EXPECT_EQ(StackPointer(), before);
  int64_t result = -5;
  // Code 1000, the pending sign-in flag, writes the 64-bit result.
  EXPECT_EQ(Slot<QueryFn>(manager, 5)(manager, 0, 1000, &result), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(StackPointer(), before);
  result = -5;
  // An unknown query code leaves the result alone and answers 0.
  EXPECT_EQ(Slot<QueryFn>(manager, 5)(manager, 0, 123456, &result), 0);
  EXPECT_EQ(result, -5);
  EXPECT_EQ(StackPointer(), before);
}

}  // namespace
