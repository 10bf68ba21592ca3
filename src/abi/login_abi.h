// The binary interface between the library's login wrapper and the suite's
// login library (VekLogin.so), and the customisation object of the site
// user-interface module (Utils/SiteUIProxy.so). Both sides compile this
// header.
//
// The login library exports
//   int32_t LoginGetModuleW(IVekLoginModuleW** module)
// which stores the module object and returns a non-negative status. The
// module owns every object it hands out (module and accounts) for the life
// of the process; nothing is released by the caller.
//
// Operations are called by their position in the table (first = 1), so the
// order of the virtual functions below is the interface; slots named
// Reserved<N> keep the positions of operations the library does not use.
// The interfaces have no virtual destructor (it would take slots).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tolvid {

// A variant value of a property: empty, a 32-bit integer, a text or a
// boolean (-1 true, 0 false), as OLE automation variants carry them.
struct __attribute__((packed)) VekLoginVariant {
  enum : uint16_t { kEmpty = 0, kInt32 = 3, kText = 8, kBool = 11 };
  uint16_t type;
  uint16_t reserved[3];
  int64_t value;         // kInt32 and kBool
  const char16_t* text;  // kText; valid during the call only
};
static_assert(offsetof(VekLoginVariant, type) == 0);
static_assert(offsetof(VekLoginVariant, reserved) == 2);
static_assert(offsetof(VekLoginVariant, value) == 8);
static_assert(offsetof(VekLoginVariant, text) == 16);
static_assert(sizeof(VekLoginVariant) == 16 + sizeof(const char16_t*));
static_assert(std::is_trivially_copyable_v<VekLoginVariant>);
static_assert(std::is_standard_layout_v<VekLoginVariant>);

// An interface identifier.
struct __attribute__((packed)) VekLoginGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(VekLoginGuid) == 16);
static_assert(offsetof(VekLoginGuid, data2) == 4);
static_assert(offsetof(VekLoginGuid, data3) == 6);
static_assert(offsetof(VekLoginGuid, data4) == 8);
static_assert(std::is_trivially_copyable_v<VekLoginGuid>);
static_assert(std::is_standard_layout_v<VekLoginGuid>);

// {E0804AEF-EBEA-411E-87F3-D0BC6C08DDAD}: the detailed account interface.
inline constexpr VekLoginGuid kDetailedAccountIid = {
    0xE0804AEF, 0xEBEA, 0x411E, {0x87, 0xF3, 0xD0, 0xBC, 0x6C, 0x08, 0xDD, 0xAD}};

inline bool SameGuid(const VekLoginGuid& a, const VekLoginGuid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.data4[i] != b.data4[i]) return false;
  }
  return true;
}

// Property numbers.
inline constexpr int32_t kModulePropAppKey = 20;     // text
inline constexpr int32_t kAccountPropEmpty7 = 7;     // text, set empty
inline constexpr int32_t kAccountPropZero9 = 9;      // int32, set 0
inline constexpr int32_t kAccountPropAuto200 = 200;  // bool: automatic sign-in

// Account states the library reports (operation 12).
inline constexpr int32_t kAccountStateIdle = 0;
inline constexpr int32_t kAccountStateSigningIn = 2;
inline constexpr int32_t kAccountStateSignedIn = 3;

// Account events (the callback's event number).
inline constexpr int32_t kAccountEventSignedIn = 1;
inline constexpr int32_t kAccountEventRefused = 2;  // the credential was refused
inline constexpr int32_t kAccountEventFailed = 3;   // no usable credential, or cancelled

class IVekAccountW;

// The event interface the library calls, from a thread of its own: the
// account, two further values, the event number, the event value and two
// further values. Returns 0.
class IAccountCallbackW {
 public:
  virtual int32_t OnAccountEvent(IVekAccountW* account, intptr_t second, intptr_t third,
                                 int32_t event, intptr_t value, intptr_t sixth,
                                 intptr_t seventh) = 0;

 protected:
  ~IAccountCallbackW() = default;
};

// An account of the login library; also its detailed account interface
// (positions 35 and on), reached through QueryInterface with
// kDetailedAccountIid. Texts stay valid while the module lives.
class IVekAccountW {
 public:
  virtual int32_t QueryInterface(const VekLoginGuid* iid, void** out) = 0;        // 1
  virtual uint32_t AddRef() = 0;                                                  // 2
  virtual uint32_t Release() = 0;                                                 // 3
  virtual int32_t Reserved4() = 0;                                                // 4
  virtual int32_t SetProperty(int32_t number, const VekLoginVariant* value) = 0;  // 5
  // Checks the account before a sign-in; negative when it cannot sign in.
  virtual int32_t Prepare() = 0;  // 6
  // The caller no longer uses the account.
  virtual int32_t Close() = 0;                                                             // 7
  virtual int32_t Reserved8() = 0;                                                         // 8
  virtual int32_t SetEventSinks(IAccountCallbackW* first, IAccountCallbackW* second) = 0;  // 9
  virtual int32_t GetType() = 0;                                                           // 10
  virtual int32_t Reserved11() = 0;                                                        // 11
  virtual int32_t GetState() = 0;                                                          // 12
  virtual int32_t Reserved13() = 0;                                                        // 13
  virtual int32_t GetAutoLogin() = 0;                                                      // 14
  virtual int32_t SetAutoLogin(int32_t flag) = 0;                                          // 15
  virtual int32_t Reserved16() = 0;                                                        // 16
  // Whether the credential is kept with the account.
  virtual int32_t SetRemember(int32_t flag) = 0;  // 17
  // Sign-ins and sign-out: 0 when started; the outcome comes as an event.
  virtual int32_t SignInSuite() = 0;    // 18
  virtual int32_t SignOut() = 0;        // 19
  virtual int32_t SignInProduct() = 0;  // 20
  virtual int32_t SignInChosen() = 0;   // 21
  virtual int32_t Reserved22() = 0;
  virtual int32_t Reserved23() = 0;
  virtual int32_t Reserved24() = 0;
  virtual int32_t Reserved25() = 0;
  virtual int32_t Reserved26() = 0;
  virtual int32_t Reserved27() = 0;
  virtual int32_t SetChannelTag(const char16_t* tag) = 0;  // 28
  virtual int32_t Reserved29() = 0;
  virtual int32_t SetChannelSecret(const char16_t* secret) = 0;  // 30
  virtual const char16_t* GetUserName() = 0;                     // 31
  virtual int32_t Reserved32() = 0;
  virtual int32_t Reserved33() = 0;
  virtual int32_t Reserved34() = 0;
  virtual const char16_t* GetAccountId() = 0;  // 35 (detailed)
  virtual int32_t Reserved36() = 0;
  virtual int32_t Reserved37() = 0;
  virtual int32_t Reserved38() = 0;
  virtual int32_t Reserved39() = 0;
  virtual int32_t Reserved40() = 0;
  virtual const char16_t* GetNickName() = 0;  // 41
  virtual int32_t Reserved42() = 0;
  virtual int32_t Reserved43() = 0;
  virtual int32_t Reserved44() = 0;
  virtual const char16_t* GetHeadImage() = 0;  // 45 (detailed)
  virtual int32_t Reserved46() = 0;
  virtual int32_t Reserved47() = 0;
  virtual int32_t Reserved48() = 0;
  virtual const char16_t* GetCookieText() = 0;    // 49 (detailed)
  virtual const char16_t* GetCookieValue1() = 0;  // 50 (detailed)
  virtual const char16_t* GetCookieValue2() = 0;  // 51 (detailed)
  virtual const char16_t* GetFurtherText() = 0;   // 52 (detailed)

 protected:
  ~IVekAccountW() = default;
};

// The login library's module object.
class IVekLoginModuleW {
 public:
  virtual int32_t QueryInterface(const VekLoginGuid* iid, void** out) = 0;        // 1
  virtual uint32_t AddRef() = 0;                                                  // 2
  virtual uint32_t Release() = 0;                                                 // 3
  virtual int32_t Reserved4() = 0;                                                // 4
  virtual int32_t SetProperty(int32_t number, const VekLoginVariant* value) = 0;  // 5
  // Sets the module up (after creation) and completes an account-list
  // refresh.
  virtual int32_t Initialize() = 0;  // 6
  // Reads the stored accounts again.
  virtual int32_t RefreshAccounts() = 0;  // 7
  virtual int32_t Reserved8() = 0;        // 8
  // A new account for a credential sign-in (kind 1), or null.
  virtual IVekAccountW* CreateAccount(const char16_t* name, int32_t kind,
                                      const char16_t* credential, const char16_t* channel_tag,
                                      const char16_t* channel_secret, IAccountCallbackW* sink,
                                      int32_t reserved) = 0;  // 9
  virtual int32_t Reserved10() = 0;
  virtual int32_t Reserved11() = 0;
  virtual int32_t Reserved12() = 0;
  virtual int32_t Reserved13() = 0;
  virtual IVekAccountW* GetDefaultAccount() = 0;                                   // 14
  virtual int32_t SetDefaultAccount(IVekAccountW* account) = 0;                    // 15
  virtual IVekAccountW* FindAccount(const char16_t* user_name, int32_t type) = 0;  // 16
  // Keeps the account in the stored accounts (replacing one of its name and
  // type).
  virtual int32_t SaveAccount(IVekAccountW* account) = 0;  // 17

 protected:
  ~IVekLoginModuleW() = default;
};

extern "C" {
using LoginGetModuleWFn = int32_t (*)(IVekLoginModuleW** module);
}
inline constexpr char kLoginGetModuleSymbol[] = "LoginGetModuleW";

// The customisation object of the site user-interface module, from its
// export "GetVekCustomizine" (no arguments).
class IVekCustomizineItem {
 public:
  virtual int32_t Reserved1() = 0;
  virtual int32_t Reserved2() = 0;
  virtual int32_t Reserved3() = 0;
  virtual int32_t GetValue() = 0;  // 4: the item's value

 protected:
  ~IVekCustomizineItem() = default;
};

class IVekCustomizine {
 public:
  virtual int32_t Reserved1() = 0;
  virtual int32_t Reserved2() = 0;
  virtual int32_t Reserved3() = 0;
  virtual int32_t Load(int32_t flags) = 0;  // 4
  virtual int32_t IsLoaded() = 0;           // 5: non-zero when the items can be read
  virtual int32_t Reserved6() = 0;
  virtual int32_t Reserved7() = 0;
  virtual int32_t Reserved8() = 0;
  virtual IVekCustomizineItem* GetItem(const char16_t* name) = 0;  // 9

 protected:
  ~IVekCustomizine() = default;
};

extern "C" {
using GetVekCustomizineFn = IVekCustomizine* (*)();
}
inline constexpr char kGetVekCustomizineSymbol[] = "GetVekCustomizine";

}  // namespace tolvid
