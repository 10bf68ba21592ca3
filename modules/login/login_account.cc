/*
 * Holds one account built from an AccountEntry: it derives an id and cookie texts from a hash of
 * the name, checks that the needed fields are present, and starts a sign-in by queueing itself on
 * the module. StartSignIn needs both channel strings set first; they share one mutex, while flags,
 * state and sinks go through separate loads and stores. Entry turns the current values back into
 * an AccountEntry.
 */
#include "login_account.h"

#include "login_module.h"

namespace veklogin {
namespace {

// Mixes whole UTF-16 units instead of bytes, so results differ from a bytewise FNV-1a of the same
// text; the product wraps at 32 bits.
uint32_t Fnv1a(const std::u16string& text) {
  uint32_t h = 2166136261u;
  for (char16_t c : text) h = (h ^ c) * 16777619u;
  return h;
}

std::u16string Decimal(uint32_t v) {
  std::u16string out;
  // Testing after the first pass makes 0 come out as "0". Each digit goes in front: 305 grows as
  // "5", "05", "305".
  do {
    out.insert(out.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v != 0);
  return out;
}

}  // namespace

CLoginAccount::CLoginAccount(CLoginModule* module, const AccountEntry& entry, bool for_credential,
                             tolvid::IAccountCallbackW* sink)
    : module_(module),
      type_(entry.type),
      name_(entry.name),
      credential_(entry.credential),
      nickname_(entry.nickname),
      for_credential_(for_credential),
      auto_login_(entry.auto_login),
      creation_sink_(sink) {
  const std::u16string hash = Decimal(Fnv1a(name_));
  account_id_ = u"10" + hash;
  cookie_text_ = u"Q=u=" + name_ + u"&n=" + hash;
  cookie_1_ = u"q" + hash;
  cookie_2_ = u"t" + hash;
}

int32_t CLoginAccount::QueryInterface(const tolvid::VekLoginGuid* iid, void** out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  if (iid == nullptr || !tolvid::SameGuid(*iid, tolvid::kDetailedAccountIid)) return -1;
  *out = static_cast<tolvid::IVekAccountW*>(this);
  return 0;
}

// Only a null value is refused; an unhandled number or type is ignored and still returns 0.
int32_t CLoginAccount::SetProperty(int32_t number, const tolvid::VekLoginVariant* value) {
  if (value == nullptr) return -1;
  if (number == tolvid::kAccountPropAuto200 && value->type == tolvid::VekLoginVariant::kBool) {
    auto_login_.store(value->value != 0 ? 1 : 0);
  }
  return 0;
}

int32_t CLoginAccount::Prepare() {
  if (name_.empty()) return -1;
  if (for_credential_ && credential_.empty()) return -1;
  return 0;
}

int32_t CLoginAccount::Close() {
  sink_.store(nullptr);
  return 0;
}

int32_t CLoginAccount::SetEventSinks(tolvid::IAccountCallbackW* first,
                                     tolvid::IAccountCallbackW* second) {
  // One sink is kept, and the second counts only when the first is null.
  sink_.store(first != nullptr ? first : second);
  return 0;
}

int32_t CLoginAccount::SetAutoLogin(int32_t flag) {
  auto_login_.store(flag);
  return 0;
}

int32_t CLoginAccount::SetRemember(int32_t flag) {
  remember_.store(flag);
  return 0;
}

int32_t CLoginAccount::SignOut() {
  state_.store(tolvid::kAccountStateIdle);
  return 0;
}

int32_t CLoginAccount::SetChannelTag(const char16_t* tag) {
  std::lock_guard<std::mutex> hold(channel_lock_);
  channel_tag_ = tag != nullptr ? tag : u"";
  return 0;
}

int32_t CLoginAccount::SetChannelSecret(const char16_t* secret) {
  std::lock_guard<std::mutex> hold(channel_lock_);
  channel_secret_ = secret != nullptr ? secret : u"";
  return 0;
}

bool CLoginAccount::HasChannel() const {
  std::lock_guard<std::mutex> hold(channel_lock_);
  return !channel_tag_.empty() && !channel_secret_.empty();
}

tolvid::IAccountCallbackW* CLoginAccount::sink() const {
  tolvid::IAccountCallbackW* sink = sink_.load();
  // With sink_ null, as after Close, creation_sink_ answers, and it may be null too.
  return sink != nullptr ? sink : creation_sink_.load();
}

AccountEntry CLoginAccount::Entry() const {
  AccountEntry entry;
  entry.type = type_;
  entry.auto_login = auto_login_.load();
  entry.name = name_;
  // credential_ itself stays, so turning remember_ on later brings it back into the entry.
  entry.credential = remember_.load() != 0 ? credential_ : std::u16string();
  entry.nickname = nickname_;
  return entry;
}

int32_t CLoginAccount::StartSignIn() {
  if (!HasChannel()) return -1;
  // Set before queueing, so whoever takes the account from the queue already finds it signing in.
  state_.store(tolvid::kAccountStateSigningIn);
  module_->QueueSignIn(this);
  return 0;
}

}  // namespace veklogin
