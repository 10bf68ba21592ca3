/*
 * Drives the login library for its owner and keeps three things in step: the current account, the
 * account remembered in the user's registry and the sign-in state in the shared login state.
 * Loading comes first, because it stores the module that restoring and credential sign-in use, and
 * it ends by restoring an account. The sign-ins on the current account share one channel set-up
 * step and differ in the library call that follows. The helper pages need no loaded library: they
 * build a command line and start a separate program.
 */
#include "login/vek_login_wrapper.h"

#include <memory>

#include "login/launch_arguments.h"
#include "login/login_settings.h"
#include "login/login_shared_state.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "support/launch.h"

namespace tolvid {
namespace {

constexpr char16_t kLoginLibrary[] = u"VekLogin.dll";
constexpr char16_t kHelperProgram[] = u"utils\\VekUHelper.exe";
constexpr char16_t kProductSuite[] = u"tolv";
// "IDLastedU" is read as at most 259 code units.
constexpr size_t kLastUserMaxBytes = 260 * sizeof(char16_t);

// A stored type outside this set, such as 5, is treated by RestoreAccount as 0.
bool IsKnownAccountType(uint32_t type) {
  return type == 1 || type == 2 || type == 3 || type == 4 || type == 6 || type == 7;
}

void WriteAutoLogin(uint32_t flag) {
  platform::RegWriteDword(platform::Hive::kCurrentUser, CVekLoginWrapper::kRegistryKey,
                          CVekLoginWrapper::kAutoLoginValue, flag);
}

// The variant only borrows the pointer, so the text must stay alive while the variant is in use.
VekLoginVariant TextVariant(const char16_t* text) {
  VekLoginVariant v{};
  v.type = VekLoginVariant::kText;
  v.text = text;
  return v;
}

}  // namespace

int32_t CVekLoginWrapper::OnAccountEvent(IVekAccountW*, intptr_t, intptr_t, int32_t, intptr_t,
                                         intptr_t, intptr_t) {
  return 0;
}

// A null or empty key and the suite's own name share one channel: "TOLV" gives pcc_marn_tolv,
// while "abc" with the product prefix gives pcc_marn_prom_abc.
std::u16string CVekLoginWrapper::ChannelTag(const char16_t* prefix, const char16_t* product_key) {
  if (product_key == nullptr || product_key[0] == 0 ||
      platform::EqualsNoCase(product_key, kProductSuite)) {
    return kSuiteChannel;
  }
  return std::u16string(prefix) + product_key;
}

std::u16string CVekLoginWrapper::LoginLibraryPath() {
  return GetInstallFolder(platform::ModuleFileName(kLoginLibrary));
}

std::u16string CVekLoginWrapper::HelperProgramPath() {
  return GetInstallFolder(platform::ModuleFileName(kHelperProgram));
}

int32_t CVekLoginWrapper::LoadLoginLibrary() {
  if (loaded_.load() != 0) return 0;
  const std::u16string path = LoginLibraryPath();
  // The file is verified before it is loaded, since loading a library can already run its code.
  if (path.empty() || !platform::VerifyModule(path)) return 0;
  std::unique_ptr<platform::Module> library = platform::Module::Load(path);
  if (library == nullptr) return 0;
  auto get_module = reinterpret_cast<LoginGetModuleWFn>(library->Symbol(kLoginGetModuleSymbol));
  // Once loaded, the library stays loaded for the life of the process.
  library->Leak();
  if (get_module == nullptr) return 0;
  IVekLoginModuleW* module = nullptr;
  if (get_module(&module) < 0 || module == nullptr) return 0;
  // Must be stored before RestoreAccount runs, which reads the module from here and finds no
  // account while it is null.
  module_.store(module);
  module->Initialize();
  const LoginSettings settings = ReadLoginSettings();
  const VekLoginVariant app_key = TextVariant(settings.app_key.c_str());
  module->SetProperty(kModulePropAppKey, &app_key);
  // Set only once set-up is done; a call that failed earlier leaves this 0, so the next call tries
  // again from the start.
  loaded_.store(1);
  RestoreAccount();
  return 1;
}

// Keeps an account that is already current. Otherwise it looks up the stored name and type, and
// takes the library's default account when no name is stored or the lookup finds nothing. With
// neither, the shared state and the registry flag both become 0.
int32_t CVekLoginWrapper::RestoreAccount() {
  if (current_.load() != nullptr) return 1;
  IVekLoginModuleW* module = module_.load();
  std::u16string user;
  if (!platform::RegReadString(platform::Hive::kCurrentUser, kRegistryKey, kLastUserValue, &user,
                               kLastUserMaxBytes)) {
    user.clear();
  }
  last_user_name_ = user;
  uint32_t type = 0;
  if (!platform::RegReadDword(platform::Hive::kCurrentUser, kRegistryKey, kLastTypeValue, &type) ||
      !IsKnownAccountType(type)) {
    type = 0;
  }
  last_account_type_ = static_cast<int32_t>(type);
  IVekAccountW* account = nullptr;
  if (module != nullptr) {
    if (!last_user_name_.empty()) {
      account = module->FindAccount(last_user_name_.c_str(), last_account_type_);
    }
    if (account == nullptr) account = module->GetDefaultAccount();
  }
  current_.store(account);
  // Any non-zero answer from the library is stored as 1, the value SignOutAccount tests for.
  const int32_t auto_login = account != nullptr && account->GetAutoLogin() != 0 ? 1 : 0;
  CLoginSharedState::Get().set_sign_in_state(auto_login);
  WriteAutoLogin(static_cast<uint32_t>(auto_login));
  return account != nullptr ? 1 : 0;
}

// Readies an account for the sign-in call that its callers make next. They must have ruled out a
// null account, which is used here at once.
int32_t CVekLoginWrapper::ChannelSignIn(IVekAccountW* account, const std::u16string& tag) {
  account->SetEventSinks(this, this);
  account->SetChannelTag(tag.c_str());
  const LoginSettings settings = ReadLoginSettings();
  account->SetChannelSecret(settings.channel_secret.c_str());
  account->Prepare();
  return 1;
}

int32_t CVekLoginWrapper::SignInForProduct(const char16_t* product_key) {
  IVekAccountW* account = current_.load();
  if (loaded_.load() == 0 || account == nullptr) return 0;
  ChannelSignIn(account, ChannelTag(kProductChannelPrefix, product_key));
  return account->SignInProduct() == 0 ? 1 : 0;
}

int32_t CVekLoginWrapper::SignInSuite() {
  IVekAccountW* account = current_.load();
  if (loaded_.load() == 0 || account == nullptr) return 0;
  ChannelSignIn(account, kSuiteChannel);
  return account->SignInSuite() == 0 ? 1 : 0;
}

int32_t CVekLoginWrapper::SignInChosen() {
  IVekAccountW* account = current_.load();
  if (account == nullptr) return 0;
  ChannelSignIn(account, kSuiteChannel);
  return account->SignInChosen() == 0 ? 1 : 0;
}

// Works on a newly created account and leaves current_ alone, so it needs the module but no
// restored account.
int32_t CVekLoginWrapper::SignInWithCredential(int32_t auto_login, const char16_t* product_key,
                                               const char16_t* name, const char16_t* credential,
                                               int32_t remember) {
  IVekLoginModuleW* module = module_.load();
  if (module == nullptr) return 0;
  const std::u16string tag = ChannelTag(kCredentialChannelPrefix, product_key);
  const LoginSettings settings = ReadLoginSettings();
  // The callback is armed before the library can report on the new account.
  sign_in_callback_.Arm(auto_login, this);
  IVekAccountW* account = module->CreateAccount(
      name != nullptr ? name : u"", 1, credential != nullptr ? credential : u"", tag.c_str(),
      settings.channel_secret.c_str(), &sign_in_callback_, 0);
  if (account == nullptr || account->Prepare() < 0) return 0;
  account->SetRemember(remember);
  const VekLoginVariant empty_text = TextVariant(u"");
  account->SetProperty(kAccountPropEmpty7, &empty_text);
  VekLoginVariant zero{};
  zero.type = VekLoginVariant::kInt32;
  account->SetProperty(kAccountPropZero9, &zero);
  account->SignInSuite();
  VekLoginVariant flag{};
  flag.type = VekLoginVariant::kBool;
  // The flag travels as -1 for on and 0 for off; an auto_login of 1 or 5 gives -1.
  flag.value = auto_login != 0 ? -1 : 0;
  account->SetProperty(kAccountPropAuto200, &flag);
  return 1;
}

// Without a loaded library this changes nothing and returns 1. Otherwise a stored flag of 1 is
// cleared first, even when there is no current account and the result is 0.
int32_t CVekLoginWrapper::SignOutAccount() {
  if (loaded_.load() == 0) return 1;
  uint32_t auto_login = 0;
  if (platform::RegReadDword(platform::Hive::kCurrentUser, kRegistryKey, kAutoLoginValue,
                             &auto_login) &&
      auto_login == 1) {
    WriteAutoLogin(0);
  }
  IVekAccountW* account = current_.load();
  if (account == nullptr) return 0;
  account->SignOut();
  CLoginSharedState::Get().set_sign_in_state(0);
  account->Close();
  // Dropping the pointer lets RestoreAccount choose an account again; it returns early while one
  // is current.
  current_.store(nullptr);
  return 1;
}

// The name and type are written first because RestoreAccount, called below when no account is
// current, reads them back and so looks for the account just saved. The flag written last comes
// from the current account, or is 0 when the library is not loaded or there is no account.
void CVekLoginWrapper::SaveLastAccount(int32_t account_type, const char16_t* user_name) {
  if (user_name == nullptr) return;
  platform::RegWriteString(platform::Hive::kCurrentUser, kRegistryKey, kLastUserValue, user_name);
  platform::RegWriteDword(platform::Hive::kCurrentUser, kRegistryKey, kLastTypeValue,
                          static_cast<uint32_t>(account_type));
  platform::RegWriteDword(platform::Hive::kCurrentUser, kRegistryKey, kLastLValue, 0);
  uint32_t auto_login = 0;
  if (loaded_.load() != 0) {
    if (current_.load() == nullptr) RestoreAccount();
    IVekAccountW* account = current_.load();
    if (account != nullptr) auto_login = static_cast<uint32_t>(account->GetAutoLogin());
  }
  WriteAutoLogin(auto_login);
}

int32_t CVekLoginWrapper::OpenLoginPage(uint32_t parent, const char16_t* product_key,
                                        const char16_t* config, const char16_t* title) {
  const std::u16string program = HelperProgramPath();
  if (program.empty() || !platform::FileExists(program)) return 0;
  const std::u16string key = product_key != nullptr ? product_key : u"";
  std::u16string arguments = OutsideArgument(u"\\from=", key);
  arguments += u" \\page=LoginPage \\url=UI.Login.DoModal \\param=";
  // The parent goes out as a signed decimal: 16 becomes ParentWnd:16, and 0xFFFFFFFF becomes
  // ParentWnd:-1.
  if (parent != 0) arguments += u"ParentWnd:" + platform::ToWide(static_cast<int32_t>(parent));
  if (config != nullptr) {
    // Only a stored value of -1 gives IsFastDlg=0; both 0 and 1 give IsFastDlg=1.
    const int32_t fast = CLoginSharedState::Get().fast_dialog() != -1 ? 1 : 0;
    arguments += u" IsFastDlg=" + platform::ToWide(fast);
    arguments += u" " + OutsideArgument(u"Cfg:", config);
  }
  if (title != nullptr) arguments += u" " + OutsideArgument(u"Title:", title);
  return LaunchProgram(arguments.c_str(), program.c_str());
}

int32_t CVekLoginWrapper::OpenRegisterPage(uint32_t parent, const char16_t* product_key) {
  const std::u16string program = HelperProgramPath();
  if (program.empty() || !platform::FileExists(program)) return 0;
  const std::u16string key = product_key != nullptr ? product_key : u"";
  std::u16string arguments = OutsideArgument(u"\\from=", key);
  arguments += u" \\page=LoginPage \\url=UI.Reg.DoModal ";
  if (parent != 0) {
    arguments += u"\\param=ParentWnd:" + platform::ToWide(static_cast<int32_t>(parent));
  }
  LaunchProgram(arguments.c_str(), program.c_str());
  return 1;
}

}  // namespace tolvid
