/*
 * Prepares what network tests share: the process-wide setup, a deploy file, the loaded network
 * module and a signed-in user, plus a recorder for task results. PrepareProcess() does the lasting
 * setup once, while OpenSession() and CloseSession() bracket the work of a test. Task callbacks
 * and the waiting test meet in OutcomeRecorder, whose mutex guards the outcome list and whose
 * condition variable wakes the waiter.
 */
#include "net_test_env.h"

#include <json/reader.h>

#include <fstream>
#include <memory>

#include "core/user_info_data.h"
#include "net/deploy_settings.h"
#include "net/http_task_manager_ex.h"
#include "net/jx_task_mgr.h"
#include "net_test_system.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "support/share_data.h"
#include "test_env.h"

namespace nettest {

std::string MemberServiceUserArg() {
  return std::string(kZid) + ":" + kCookie + ":" + kQ + ":" + kT;
}

void PrepareProcess() {
  // The static initialiser runs on the first call only, so a test that names another install
  // folder afterwards does not have it set back by a later call.
  static const bool ready = [] {
    std::u16string stage = platform::Utf8ToUtf16(vektest::StageDir());
    platform::RegWriteString(platform::Hive::kLocalMachine, tolvid::kAppPathsKey,
                             tolvid::kAppPathsValue, stage);
    tolvid::SetOwnModulePath(stage + u"/" + platform::Utf8ToUtf16(internal::LibraryFileName()));
    internal::StartHttpClient();
    return tolvid::LoadShareData() == 1;
  }();
  (void)ready;
}

void UseDeploySettings(const std::string& path) {
  // The variable has to be set before the reload for the new path to count.
  internal::SetEnvironment("VEK_DEPLOY_CONFIG", path);
  tolvid::CDeploySettings::Reload();
}

std::string WriteDeploySettings(const std::string& host_port, const std::string& static_alt) {
  // Gives each call its own file, deploy-1.ini, then deploy-2.ini, so a file still in use is not
  // overwritten.
  static int counter = 0;
  std::string path = vektest::TempRoot() + "/deploy-" + std::to_string(++counter) + ".ini";
  std::ofstream out(path);
  out << "[hosts]\n";
  for (const char* name :
       {"exp", "priv", "task", "track", "profile", "popup", "static", "score", "passport"}) {
    out << name << "=" << host_port << "\n";
  }
  out << "static_alt=" << static_alt << "\n";
  for (const char* product : {"tolv", "pel"}) {
    out << "[keys." << product << "]\n";
    int i = 0;
    for (const char* service : {"exp", "task", "priv", "track", "profile"}) {
      // Product name and running digit make every key in these sections different: for each
      // product, exp ends in 0 and profile in 4. A request signed with another service's key can
      // thus be told apart.
      out << service << "=" << product << "0123456789abcdef0123456789abcd" << i++ << "\n";
    }
  }
  out << "[keys]\nscore=ABCDEFGH-1234-5678-9ABC-DEF012345678\n"
      << "popup=0123456789abcdef0123456789abcdef\n";
  // The stream is closed on return, so the file is complete before the caller can open it.
  return path;
}

bool LoadNetwork() { return tolvid::GetHttpTaskManager()->LoadNetLibrary() == 1; }

void SignInUser(const char16_t* product_key, const std::string& cookie, const std::string& q,
                const std::string& t) {
  tolvid::UserInfo info;
  info.account_type = 1;
  info.account_id = platform::Utf8ToUtf16(kZid);
  info.user_name = u"tester";
  info.nickname = u"Tester";
  info.cookie_text = platform::Utf8ToUtf16(cookie);
  info.first_cookie = platform::Utf8ToUtf16(q);
  info.second_cookie = platform::Utf8ToUtf16(t);
  tolvid::CUserInfoData::GetInstance().SetUserInfo(product_key, info);
}

bool OpenSession(const std::string& deploy_path) {
  // The settings come first, so they are in place before the module loads. If the load fails, no
  // user is signed in and the product's properties are not reset.
  UseDeploySettings(deploy_path);
  if (!LoadNetwork()) return false;
  SignInUser(u"tolv");
  tolvid::ResetProductProperties(u"tolv");
  return true;
}

void CloseSession() {
  tolvid::DestroyHttpTaskManager();
  tolvid::DestroyTaskMgr();
}

int32_t OutcomeRecorder::OnTaskComplete(int32_t type, uint32_t request_id) {
  std::lock_guard<std::mutex> hold(lock_);
  // A completed task has no error kind or code, so both are 0. In OnTaskError the request id is 0
  // instead.
  outcomes_.push_back(Outcome{true, type, request_id, 0, 0});
  changed_.notify_all();
  return 0;
}

int32_t OutcomeRecorder::OnTaskError(int32_t type, int32_t kind, int32_t code) {
  std::lock_guard<std::mutex> hold(lock_);
  outcomes_.push_back(Outcome{false, type, 0, kind, code});
  changed_.notify_all();
  return 0;
}

bool OutcomeRecorder::WaitFor(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(lock_);
  // Counts all outcomes since the recorder was made, not just new ones, so a result that arrived
  // before this call is not missed. A time-out gives false.
  return changed_.wait_for(hold, limit, [&] { return outcomes_.size() >= count; });
}

std::vector<Outcome> OutcomeRecorder::outcomes() {
  std::lock_guard<std::mutex> hold(lock_);
  return outcomes_;
}

std::string PercentEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Made unsigned so that bytes from 0x80 up give table indexes of 0 to 15. In UTF-8, "é" is C3
    // A9 and becomes "%C3%A9", and a space becomes "%20".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

Json::Value ParseJsonText(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  // Text that does not parse gives a null value, so a caller of Control() can detect a failed
  // exchange with isObject().
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return {};
  return root;
}

Json::Value Control(const std::string& base, const std::string& what) {
  return ParseJsonText(HttpGet(base + "/__control/" + what));
}

}  // namespace nettest
