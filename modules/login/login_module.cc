/*
 * Manages the user's accounts and completes their sign-ins. accounts_ owns every object and never
 * shrinks, stored_ lists those that belong to the file, and default_ is null or one of stored_.
 * RefreshAccounts rebuilds the last two from the file, while SaveAccount and SetDefaultAccount
 * change them and rewrite the whole file under lock_. Sign-ins take another path: QueueSignIn
 * hands the account to a thread started on first use, where Complete decides the outcome and calls
 * the sink with no lock held.
 */
#include "login_module.h"

#include <algorithm>

#include "platform/folders.h"
#include "platform/text.h"
#include "process_exit.h"

namespace veklogin {
namespace {

// The limit given to ReadWholeFile, 1 MiB; when that read fails, RefreshAccounts goes on with an
// empty list.
constexpr size_t kMaxFileBytes = 1 << 20;
constexpr char16_t kAccountsFileName[] = u"VekLoginAccounts.txt";

// The file has no escaping, so a tab or line feed inside a text would be read back as an extra
// field or line.
bool FitsFile(const std::u16string& text) {
  return text.find_first_of(u"\t\r\n") == std::u16string::npos;
}

// Keeps empty fields: n tabs give n + 1 fields, so a line ending in two tabs still has its empty
// credential and nickname. An empty line gives one empty field, which ParseAccounts skips.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

// Nine characters at most keep the sum within int32_t: 999999999 is below 2147483647, so no
// overflow check is needed in the loop. A lone "-" is refused, and *out is written only on
// success.
bool ParseInt(const std::string& text, int32_t* out) {
  if (text.empty() || text.size() > 9) return false;
  int32_t v = 0;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *out = text[0] == '-' ? -v : v;
  return true;
}

}  // namespace

// A function-local static is initialized once even when several threads make the first call, and
// is destroyed with the other statics.
CLoginModule& CLoginModule::Instance() {
  static CLoginModule module;
  return module;
}

CLoginModule::~CLoginModule() {
  // The events thread was ended by the system without signalling its end,
  // maybe while it waited on the condition or held a lock: touching either,
  // or joining, would wait forever.
  if (veklogin::ProcessIsEnding()) {
    // Destroying a std::thread that is still joinable calls std::terminate, so the handle has to
    // be let go first.
    if (events_.joinable()) events_.detach();
    return;
  }
  {
    // Set under the lock so that RunEvents cannot test the condition, miss the change and then
    // sleep through the notification.
    std::lock_guard<std::mutex> hold(queue_lock_);
    stopping_ = true;
  }
  queue_ready_.notify_all();
  // The thread uses this object's members, so it must finish before they are destroyed; a callback
  // already running is waited for.
  if (events_.joinable()) events_.join();
}

// Creates the folder on the way. An empty result means there is no place for the file:
// RefreshAccounts then finds no accounts and WriteFile does nothing.
std::u16string CLoginModule::AccountsFile() {
  const std::u16string app_data = platform::RoamingAppDataFolder();
  if (app_data.empty()) return {};
  const std::u16string folder = platform::PathAppend(app_data, u"Vektolv/tolvid");
  platform::CreateDirectories(folder);
  return platform::PathAppend(folder, kAccountsFileName);
}

std::vector<AccountEntry> CLoginModule::ParseAccounts(const std::string& bytes) {
  std::vector<AccountEntry> entries;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    // A last line without a line feed still counts.
    if (end == std::string::npos) end = bytes.size();
    const std::vector<std::string> f = SplitTabs(bytes.substr(start, end - start));
    start = end + 1;
    AccountEntry entry;
    int32_t is_default = 0;
    // A line is taken whole or not at all; a failure halfway leaves only the local entry partly
    // filled, and that is dropped.
    if (f.size() != 6 || !ParseInt(f[0], &entry.type) || !ParseInt(f[1], &entry.auto_login) ||
        !ParseInt(f[2], &is_default) || f[3].empty()) {
      continue;
    }
    entry.is_default = is_default != 0;
    entry.name = platform::Utf8ToUtf16(f[3]);
    entry.credential = platform::Utf8ToUtf16(f[4]);
    entry.nickname = platform::Utf8ToUtf16(f[5]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The column order must match the indexes ParseAccounts reads. Type 1, no automatic sign-in,
// default, name "ann", credential "k" and no nickname become the fields 1, 0, 1, ann, k and an
// empty one.
std::string CLoginModule::FormatAccounts(const std::vector<AccountEntry>& entries) {
  std::string out;
  for (const AccountEntry& e : entries) {
    out += std::to_string(e.type) + "\t" + std::to_string(e.auto_login) + "\t" +
           (e.is_default ? "1" : "0") + "\t" + platform::Utf16ToUtf8(e.name) + "\t" +
           platform::Utf16ToUtf8(e.credential) + "\t" + platform::Utf16ToUtf8(e.nickname) + "\n";
  }
  return out;
}

// Offers no further interface; the out pointer is cleared so that a caller ignoring the result
// does not use a stale one.
int32_t CLoginModule::QueryInterface(const tolvid::VekLoginGuid*, void** out) {
  if (out != nullptr) *out = nullptr;
  return -1;
}

// Only a text application key is kept, and a null text empties it. Other properties are accepted
// with 0 and have no effect.
int32_t CLoginModule::SetProperty(int32_t number, const tolvid::VekLoginVariant* value) {
  if (value == nullptr) return -1;
  if (number == tolvid::kModulePropAppKey && value->type == tolvid::VekLoginVariant::kText) {
    std::lock_guard<std::mutex> hold(lock_);
    app_key_ = value->text != nullptr ? value->text : u"";
  }
  return 0;
}

int32_t CLoginModule::RefreshAccounts() {
  std::string bytes;
  const std::u16string path = AccountsFile();
  // The file is read and parsed before lock_ is taken, so other callers do not wait for the disk
  // here.
  if (path.empty() || !platform::ReadWholeFile(path, kMaxFileBytes, &bytes)) bytes.clear();
  const std::vector<AccountEntry> entries = ParseAccounts(bytes);
  std::lock_guard<std::mutex> hold(lock_);
  // Objects already handed out stay valid: an account of the same name and
  // type is reused, its flag taken from the file.
  std::vector<CLoginAccount*> stored;
  default_ = nullptr;
  for (const AccountEntry& entry : entries) {
    CLoginAccount* account = nullptr;
    for (const auto& known : accounts_) {
      // Objects from CreateAccount are never matched, even once saved: after a refresh their
      // stored entry is a separate object.
      if (!known->for_credential() && known->name() == entry.name &&
          known->GetType() == entry.type && known->credential() == entry.credential) {
        account = known.get();
        break;
      }
    }
    if (account == nullptr) {
      accounts_.push_back(std::make_unique<CLoginAccount>(this, entry, false, nullptr));
      account = accounts_.back().get();
    }
    account->SetAutoLogin(entry.auto_login);
    // Repeated lines share one object, listed once, and the flag of the last line wins.
    if (std::find(stored.begin(), stored.end(), account) == stored.end()) stored.push_back(account);
    // With several default marks, the last one in the file wins.
    if (entry.is_default) default_ = account;
  }
  // An account gone from the file leaves the stored list, but its object stays in accounts_ for
  // callers still holding it.
  stored_ = std::move(stored);
  return 0;
}

// Makes a new object on each call, even for a known name, and treats null name or credential as
// empty. The account is not stored until SaveAccount is called.
tolvid::IVekAccountW* CLoginModule::CreateAccount(const char16_t* name, int32_t kind,
                                                  const char16_t* credential,
                                                  const char16_t* channel_tag,
                                                  const char16_t* channel_secret,
                                                  tolvid::IAccountCallbackW* sink, int32_t) {
  AccountEntry entry;
  entry.type = kind;
  entry.name = name != nullptr ? name : u"";
  entry.credential = credential != nullptr ? credential : u"";
  std::lock_guard<std::mutex> hold(lock_);
  accounts_.push_back(std::make_unique<CLoginAccount>(this, entry, true, sink));
  CLoginAccount* account = accounts_.back().get();
  account->SetChannelTag(channel_tag);
  account->SetChannelSecret(channel_secret);
  return account;
}

// The first match in file order wins: with "ann" stored as type 1 and then type 2, type 0 returns
// the type 1 account.
CLoginAccount* CLoginModule::FindStored(const std::u16string& name, int32_t type) const {
  for (CLoginAccount* account : stored_) {
    if (account->name() == name && (type == 0 || account->GetType() == type)) return account;
  }
  return nullptr;
}

tolvid::IVekAccountW* CLoginModule::GetDefaultAccount() {
  std::lock_guard<std::mutex> hold(lock_);
  return default_;
}

int32_t CLoginModule::SetDefaultAccount(tolvid::IVekAccountW* account) {
  std::lock_guard<std::mutex> hold(lock_);
  auto* ours = static_cast<CLoginAccount*>(account);
  // Only a stored account can be the default, so one fresh from CreateAccount must be saved first.
  if (ours == nullptr || std::find(stored_.begin(), stored_.end(), ours) == stored_.end()) {
    return -1;
  }
  default_ = ours;
  WriteFile();
  return 0;
}

tolvid::IVekAccountW* CLoginModule::FindAccount(const char16_t* user_name, int32_t type) {
  if (user_name == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  return FindStored(user_name, type);
}

int32_t CLoginModule::SaveAccount(tolvid::IVekAccountW* account) {
  auto* ours = static_cast<CLoginAccount*>(account);
  if (ours == nullptr) return -1;
  const AccountEntry entry = ours->Entry();
  if (!FitsFile(entry.name) || !FitsFile(entry.credential) || !FitsFile(entry.nickname)) return -1;
  std::lock_guard<std::mutex> hold(lock_);
  CLoginAccount* old = FindStored(entry.name, entry.type);
  // The new object takes the old one's place in the file order; if it is the stored one already,
  // only the file is rewritten.
  if (old != ours) {
    auto at = std::find(stored_.begin(), stored_.end(), old);
    if (old != nullptr) {
      *at = ours;
    } else {
      stored_.push_back(ours);
    }
    // Without the null test, saving a new account while there is no default would make it the
    // default, as both pointers are null.
    if (default_ == old && old != nullptr) default_ = ours;
  }
  WriteFile();
  return 0;
}

void CLoginModule::WriteFile() const {
  const std::u16string path = AccountsFile();
  if (path.empty()) return;
  std::vector<AccountEntry> entries;
  for (CLoginAccount* account : stored_) {
    AccountEntry entry = account->Entry();
    entry.is_default = account == default_;
    entries.push_back(std::move(entry));
  }
  platform::WriteWholeFile(path, FormatAccounts(entries));
}

void CLoginModule::QueueSignIn(CLoginAccount* account) {
  {
    std::lock_guard<std::mutex> hold(queue_lock_);
    if (stopping_) return;
    queue_.push_back(account);
    // Started under queue_lock_, so two first sign-ins at once cannot start two threads.
    if (!events_.joinable()) events_ = std::thread(&CLoginModule::RunEvents, this);
  }
  queue_ready_.notify_one();
}

void CLoginModule::RunEvents() {
  for (;;) {
    CLoginAccount* account = nullptr;
    {
      std::unique_lock<std::mutex> hold(queue_lock_);
      queue_ready_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
      // Stopping is tested before the queue is used, so waiting sign-ins do not delay the
      // shutdown.
      if (stopping_) return;
      account = queue_.front();
      queue_.pop_front();
    }
    // Runs with queue_lock_ released, so a callback can start another sign-in without deadlock.
    Complete(account);
  }
}

void CLoginModule::Complete(CLoginAccount* account) {
  int32_t event = tolvid::kAccountEventSignedIn;
  int32_t value = 0;
  if (account->for_credential()) {
    std::lock_guard<std::mutex> hold(lock_);
    const CLoginAccount* kept = FindStored(account->name(), account->GetType());
    // Refused only when a non-empty kept credential differs: kept "a" against given "b" fails,
    // while no stored account or an empty kept credential lets the sign-in succeed.
    if (kept != nullptr && !kept->credential().empty() &&
        kept->credential() != account->credential()) {
      event = tolvid::kAccountEventRefused;
      value = kFailRefused;
    }
  } else if (account->credential().empty()) {
    event = tolvid::kAccountEventFailed;
    value = kFailNoCredential;
  }
  account->set_state(event == tolvid::kAccountEventSignedIn ? tolvid::kAccountStateSignedIn
                                                            : tolvid::kAccountStateIdle);
  // lock_ was released with the block above, so the sink may call back into the module.
  tolvid::IAccountCallbackW* sink = account->sink();
  if (sink != nullptr) sink->OnAccountEvent(account, 0, 0, event, value, 0, 0);
}

}  // namespace veklogin
