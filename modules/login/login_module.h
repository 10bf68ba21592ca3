// The stand-in login library's module object: the accounts of the user,
// kept in "VekLoginAccounts.txt" of the user data folder (one account a
// line: type, automatic sign-in flag, default mark, name, credential and
// nickname, tab-separated, UTF-8), and a thread of its own that completes
// every sign-in and reports it to the account's event interface.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "abi/login_abi.h"
#include "login_account.h"

namespace veklogin {

// Event values of failed sign-ins.
enum : int32_t {
  kFailNoCredential = 1,  // event 3: no credential kept for the account
  kFailRefused = 3,       // event 2: the credential does not match the kept one
};

class CLoginModule final : public tolvid::IVekLoginModuleW {
 public:
  // The process's module, created on the first call.
  static CLoginModule& Instance();

  CLoginModule() = default;
  CLoginModule(const CLoginModule&) = delete;
  CLoginModule& operator=(const CLoginModule&) = delete;
  // Stops the event thread; events not yet delivered are dropped.
  ~CLoginModule();

  int32_t QueryInterface(const tolvid::VekLoginGuid* iid, void** out) override;
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  int32_t Reserved4() override { return 0; }
  int32_t SetProperty(int32_t number, const tolvid::VekLoginVariant* value) override;
  int32_t Initialize() override { return RefreshAccounts(); }
  int32_t RefreshAccounts() override;
  int32_t Reserved8() override { return 0; }
  tolvid::IVekAccountW* CreateAccount(const char16_t* name, int32_t kind,
                                      const char16_t* credential, const char16_t* channel_tag,
                                      const char16_t* channel_secret,
                                      tolvid::IAccountCallbackW* sink, int32_t reserved) override;
  int32_t Reserved10() override { return 0; }
  int32_t Reserved11() override { return 0; }
  int32_t Reserved12() override { return 0; }
  int32_t Reserved13() override { return 0; }
  tolvid::IVekAccountW* GetDefaultAccount() override;
  int32_t SetDefaultAccount(tolvid::IVekAccountW* account) override;
  tolvid::IVekAccountW* FindAccount(const char16_t* user_name, int32_t type) override;
  int32_t SaveAccount(tolvid::IVekAccountW* account) override;

  // Completes a started sign-in on the event thread.
  void QueueSignIn(CLoginAccount* account);

  // The accounts file of the user.
  static std::u16string AccountsFile();
  // Parses and formats the accounts file; malformed lines are skipped.
  static std::vector<AccountEntry> ParseAccounts(const std::string& bytes);
  static std::string FormatAccounts(const std::vector<AccountEntry>& entries);

 private:
  // The stored account of a name and type (type 0: any type); lock_ held.
  CLoginAccount* FindStored(const std::u16string& name, int32_t type) const;
  // Writes the stored accounts; lock_ held.
  void WriteFile() const;
  void RunEvents();
  void Complete(CLoginAccount* account);

  // Lock order: lock_ before queue_lock_; neither is held while an event is
  // delivered.
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<CLoginAccount>> accounts_;  // every object handed out
  std::vector<CLoginAccount*> stored_;                    // in file order
  CLoginAccount* default_ = nullptr;
  std::u16string app_key_;

  std::mutex queue_lock_;
  std::condition_variable queue_ready_;
  std::deque<CLoginAccount*> queue_;
  bool stopping_ = false;
  std::thread events_;
};

}  // namespace veklogin
