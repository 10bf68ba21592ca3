// An account of the stand-in login library: a name, a type, a credential and
// the automatic sign-in flag, with the texts a signed-in account carries.
// Objects are owned by the module and live as long as it does.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "abi/login_abi.h"

namespace veklogin {

// Describes one account object that user threads and the module's event thread share. Its identity
// (type, name, credential, nickname) is const after construction, so the module compares accounts
// without locking them; what changes later is atomic or, for the channel texts, guarded by
// channel_lock_. A sign-in enters through StartSignIn, and the module's Complete later reads the
// credential, stores the outcome with set_state and reports to sink(). For saving, Entry() gives
// the module a plain copy of what goes into the file.
class CLoginModule;

// What the accounts file keeps of an account.
struct AccountEntry {
  // FindStored reads type 0 in a lookup as "any type".
  int32_t type = 0;
  int32_t auto_login = 0;
  // WriteFile overwrites this with its own comparison against default_, so the value in an entry
  // matters only when it comes from the file.
  bool is_default = false;
  std::u16string name;
  std::u16string credential;
  std::u16string nickname;
};

class CLoginAccount final : public tolvid::IVekAccountW {
 public:
  // `for_credential`: made by CreateAccount for a credential sign-in, with
  // `sink` as its event interface.
  CLoginAccount(CLoginModule* module, const AccountEntry& entry, bool for_credential,
                tolvid::IAccountCallbackW* sink);
  // The module tells accounts apart by address in its stored list, default pointer and queue, so a
  // copy would count as a different account.
  CLoginAccount(const CLoginAccount&) = delete;
  CLoginAccount& operator=(const CLoginAccount&) = delete;
  ~CLoginAccount() = default;

  int32_t QueryInterface(const tolvid::VekLoginGuid* iid, void** out) override;
  // References are not counted: the module's unique_ptr owns the object, and a caller's Release
  // never frees it.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  int32_t Reserved4() override { return 0; }
  int32_t SetProperty(int32_t number, const tolvid::VekLoginVariant* value) override;
  int32_t Prepare() override;
  int32_t Close() override;
  int32_t Reserved8() override { return 0; }
  int32_t SetEventSinks(tolvid::IAccountCallbackW* first,
                        tolvid::IAccountCallbackW* second) override;
  int32_t GetType() override { return type_; }
  int32_t Reserved11() override { return 0; }
  // Atomic because Complete sets the state on the event thread while a caller may be polling here.
  int32_t GetState() override { return state_.load(); }
  int32_t Reserved13() override { return 0; }
  int32_t GetAutoLogin() override { return auto_login_.load(); }
  int32_t SetAutoLogin(int32_t flag) override;
  int32_t Reserved16() override { return 0; }
  int32_t SetRemember(int32_t flag) override;
  // All three sign-in calls take the same path, so a caller gets the same outcome from each.
  int32_t SignInSuite() override { return StartSignIn(); }
  int32_t SignOut() override;
  int32_t SignInProduct() override { return StartSignIn(); }
  int32_t SignInChosen() override { return StartSignIn(); }
  int32_t Reserved22() override { return 0; }
  int32_t Reserved23() override { return 0; }
  int32_t Reserved24() override { return 0; }
  int32_t Reserved25() override { return 0; }
  int32_t Reserved26() override { return 0; }
  int32_t Reserved27() override { return 0; }
  int32_t SetChannelTag(const char16_t* tag) override;
  int32_t Reserved29() override { return 0; }
  int32_t SetChannelSecret(const char16_t* secret) override;
  // The text getters return pointers into the object's own strings: nothing is allocated for the
  // caller, and the caller must not free them.
  const char16_t* GetUserName() override { return name_.c_str(); }
  int32_t Reserved32() override { return 0; }
  int32_t Reserved33() override { return 0; }
  int32_t Reserved34() override { return 0; }
  const char16_t* GetAccountId() override { return account_id_.c_str(); }
  int32_t Reserved36() override { return 0; }
  int32_t Reserved37() override { return 0; }
  int32_t Reserved38() override { return 0; }
  int32_t Reserved39() override { return 0; }
  int32_t Reserved40() override { return 0; }
  const char16_t* GetNickName() override { return nickname_.c_str(); }
  int32_t Reserved42() override { return 0; }
  int32_t Reserved43() override { return 0; }
  int32_t Reserved44() override { return 0; }
  const char16_t* GetHeadImage() override { return head_image_.c_str(); }
  int32_t Reserved46() override { return 0; }
  int32_t Reserved47() override { return 0; }
  int32_t Reserved48() override { return 0; }
  const char16_t* GetCookieText() override { return cookie_text_.c_str(); }
  const char16_t* GetCookieValue1() override { return cookie_1_.c_str(); }
  const char16_t* GetCookieValue2() override { return cookie_2_.c_str(); }
  const char16_t* GetFurtherText() override { return further_text_.c_str(); }

  const std::u16string& name() const { return name_; }
  const std::u16string& credential() const { return credential_; }
  bool for_credential() const { return for_credential_; }
  int32_t remember() const { return remember_.load(); }
  // Called by Complete before it calls the sink, so GetState inside the callback already gives the
  // new state.
  void set_state(int32_t state) { state_.store(state); }
  // The interface that hears of this account's sign-ins.
  tolvid::IAccountCallbackW* sink() const;
  // True when both a channel tag and a channel secret were given.
  bool HasChannel() const;
  AccountEntry Entry() const;

 private:
  int32_t StartSignIn();

  // Not owned. The module owns this account, so the pointer stays valid for the account's whole
  // life.
  CLoginModule* const module_;
  const int32_t type_;
  const std::u16string name_;
  // Const, so a changed credential in the file leads RefreshAccounts to make a new object instead
  // of altering this one.
  const std::u16string credential_;
  const std::u16string nickname_;
  const bool for_credential_;
  std::u16string account_id_;
  std::u16string cookie_text_;
  std::u16string cookie_1_;
  std::u16string cookie_2_;
  std::u16string further_text_;
  std::u16string head_image_;
  std::atomic<int32_t> auto_login_;
  std::atomic<int32_t> remember_{1};
  std::atomic<int32_t> state_{tolvid::kAccountStateIdle};
  std::atomic<tolvid::IAccountCallbackW*> creation_sink_;
  std::atomic<tolvid::IAccountCallbackW*> sink_{nullptr};
  // Mutable so that const methods can lock it too.
  mutable std::mutex channel_lock_;  // guards the two texts below
  std::u16string channel_tag_;
  std::u16string channel_secret_;
};

}  // namespace veklogin
