// Shared pieces of the network tests: the process set-up (install folder,
// property store, network module), an outcome recorder for tasks, a small
// HTTP client for the member service's control API, and the user record the
// member service knows.
#pragma once

#include <json/value.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "net/jx_task.h"
#include "platform/text.h"
#include "tolvid/records.h"

namespace nettest {

// The account the tests sign in with (also given to the member service).
inline constexpr char kZid[] = "100000777";
inline constexpr char kCookie[] = "Q=q-777; T=t-777";
inline constexpr char kQ[] = "q-777";
inline constexpr char kT[] = "t-777";
// "--user" argument of the member service for that account.
std::string MemberServiceUserArg();

// Once per process: the install folder (HKLM App Paths) and the library's own
// path point at the stage folder, and the property store is loaded.
void PrepareProcess();

// Points the deployment settings at `path` and re-reads them.
void UseDeploySettings(const std::string& path);

// Writes a settings file whose hosts are all `host_port`, with the keys
// given; returns its path.
std::string WriteDeploySettings(const std::string& host_port, const std::string& static_alt);

// Loads the network module (true on success).
bool LoadNetwork();

// Stores the test account for the product key (empty texts replace parts).
void SignInUser(const char16_t* product_key, const std::string& cookie = kCookie,
                const std::string& q = kQ, const std::string& t = kT);

// The test account as a host passes it to SignIn; without cookies the
// record carries only the account id and user name.
inline tolvid::UserAccountRecord TestAccountRecord(bool with_cookies = true) {
  tolvid::UserAccountRecord record{};
  record.account_type = 1;
  platform::CopyToArray(platform::Utf8ToUtf16(kZid), record.account_id,
                        std::size(record.account_id));
  platform::CopyToArray(u"tester", record.user_name, std::size(record.user_name));
  if (with_cookies) {
    platform::CopyToArray(platform::Utf8ToUtf16(kCookie), record.cookie_text,
                          std::size(record.cookie_text));
    platform::CopyToArray(platform::Utf8ToUtf16(kQ), record.first_cookie,
                          std::size(record.first_cookie));
    platform::CopyToArray(platform::Utf8ToUtf16(kT), record.second_cookie,
                          std::size(record.second_cookie));
  }
  return record;
}

// A test's start against a service: the deployment settings at `deploy_path`,
// the network module loaded and "tolv" signed in with fresh properties; false
// when the module did not load.
bool OpenSession(const std::string& deploy_path);

// A test's end: the HTTP task manager and the task manager destroyed.
void CloseSession();

// One outcome reported to a task callback.
struct Outcome {
  bool complete = false;
  int32_t type = 0;
  uint32_t request_id = 0;
  int32_t kind = 0;
  int32_t code = 0;
};

// Records every outcome; tests wait for a count with a bounded wait.
class OutcomeRecorder : public tolvid::IJXTaskCallback {
 public:
  int32_t OnTaskComplete(int32_t type, uint32_t request_id) override;
  int32_t OnTaskError(int32_t type, int32_t kind, int32_t code) override;
  // Waits until at least `count` outcomes arrived; false on timeout.
  bool WaitFor(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20));
  std::vector<Outcome> outcomes();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Outcome> outcomes_;
};

// GET of a URL (libcurl on Linux, WinHTTP on Windows); the body of any
// status ("" on a transport failure).
std::string HttpGet(const std::string& url);

// GET of "<base>/__control/<what>" parsed as JSON (null on failure).
Json::Value Control(const std::string& base, const std::string& what);

// `text` for a URL's query: every byte but ALPHA, DIGIT, '-', '.', '_' and
// '~' as "%XX".
std::string PercentEncode(const std::string& text);

// The file name of the sibling module `name` ("VekNetUL" -> "VekNetUL.so" on
// Linux, "VekNetUL.dll" on Windows).
std::string ModuleFileName(const std::string& name);

// Parses a JSON text (null on failure).
Json::Value ParseJsonText(const std::string& text);

}  // namespace nettest
