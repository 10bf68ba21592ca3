/*
 * Plays one member's session against a local member service and reports each step on the console.
 * Run prepares the home folder, loads the library, starts the service and an instance, and signs
 * in; the award, privilege and profile steps follow, then the sign-out and the shutdown. Requests
 * go to the instance's window, their results come back as notifications to the client window, and
 * state is read from the shared properties. Failures gather in failed_, which decides the exit
 * code. While waiting, the run also polls the service's log and prints the requests it received.
 */
#include "demo_run.h"

#include <fcntl.h>
#include <json/reader.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>

#include "catalogue_view.h"
#include "http_client.h"
#include "member_properties.h"
#include "notification_format.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "program_paths.h"
#include "service_request_label.h"
#include "stores/status_blocks.h"
#include "tolvid/records.h"

namespace vekexp {
namespace {

constexpr char16_t kProduct[] = u"tolv";
constexpr char16_t kAppPathsKey[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vektolv.exe";
constexpr char kDemoAccount[] = "100000001";
constexpr char kProfileItem[] = "demo_greeting";
constexpr char kProfileValue[] = "hello from vekexp";
constexpr size_t kListedItems = 5;
constexpr int32_t kOnlineTimeTask = 1002;
constexpr int32_t kRolloverTask = 1004;
constexpr size_t kMaxAwards = 3;
// The most privileges tried when the service refuses one for the user's level.
constexpr int kPrivilegeAttempts = 6;
constexpr int32_t kPrivilegeLevelTooLow = 3002;

// Fresh cookie values for each run: nobody else knows them, and the output
// checks can look for them.
std::string RandomHex(size_t digits) {
  // Each draw gives eight hex digits, and the ninth byte of the buffer holds the terminator. The
  // final resize cuts the surplus: 24 digits take three draws exactly, while 20 would take three
  // and drop four.
  std::random_device device;
  std::string out;
  while (out.size() < digits) {
    char buffer[9];
    std::snprintf(buffer, sizeof(buffer), "%08x", device());
    out += buffer;
  }
  out.resize(digits);
  return out;
}

// Each object draws its own cookie values, so StartService makes one and uses it both for the
// service's user table and for the record given to SignIn; two objects would not match. The values
// are 27 characters long, a three-character prefix and 24 digits.
struct DemoUser {
  std::string zid = kDemoAccount;
  std::string q = "dq-" + RandomHex(24);
  std::string t = "dt-" + RandomHex(24);
  std::string cookie() const { return "Q=" + q + "; T=" + t; }
};

bool WritePrivateFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A short write counts as a failure. The descriptor is closed in either case, since close stands
  // first in the return expression, and an error from close fails the call too.
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

// Text that does not parse gives a null value rather than an exception, so the caller checks
// isObject() before reading members.
Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return {};
  return root;
}

// Two decimals, so 1.234 s becomes "1.23". Run shows this string in the text form and converts the
// same string back for JSON, so both forms give the same figure.
std::string Seconds(std::chrono::steady_clock::duration d) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.2f", std::chrono::duration<double>(d).count());
  return buffer;
}

// Copies the record's memory as it lies, with an explicit length so that zero bytes survive. T
// must therefore be a plain structure without pointers or owning members, as the receiver gets
// nothing but these bytes.
template <class T>
std::string RecordBytes(const T& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof(record));
}

}  // namespace

// Returns 0 when failed_ is empty and 1 otherwise. The summary comes after the shutdown, so that a
// service that ends badly is counted as well.
int DemoRun::Run() {
  const auto began = std::chrono::steady_clock::now();
  console_.Event("begin", Json::Value(Json::objectValue),
                 "vekexp demo: the life of a member of \"tolv\" against a local member service",
                 Tone::kHeading);
  // The order matters: PrepareHome sets the environment before the library loads, and StartService
  // fills user_record_ before SignIn passes it on. The chain stops at the first failure, which
  // that step has already reported.
  bool ok = PrepareHome() && LoadLibrary() && StartService() && StartInstance() && SignIn();
  if (ok) {
    ShowMember("member", "member");
    ShowCatalogue();
    // Each of these steps reports its own failure; the others still run.
    if (!loop_.interrupted()) Award();
    if (!loop_.interrupted()) Privilege();
    if (!loop_.interrupted()) Profile();
  }
  // Depends on signed_in_ and not on ok, so a run whose later steps failed or were interrupted
  // still signs out. StopAll is called in each case and checks for itself what was started.
  if (signed_in_) SignOut();
  StopAll();
  // An interrupted run fails even when no step noticed the signal. If one did, both names are
  // listed, for example "award, interrupted".
  if (loop_.interrupted()) failed_.push_back("interrupted");

  Json::Value done(Json::objectValue);
  done["ok"] = failed_.empty();
  done["failed"] = Json::Value(Json::arrayValue);
  for (const std::string& step : failed_) done["failed"].append(step);
  const std::string took = Seconds(std::chrono::steady_clock::now() - began);
  done["seconds"] = std::stod(took);
  std::string failed_text;
  for (const std::string& step : failed_) failed_text += (failed_text.empty() ? "" : ", ") + step;
  console_.Event("done", done,
                 failed_.empty() ? "demo finished in " + took + " s: every step succeeded"
                                 : "demo finished in " + took + " s; failed: " + failed_text,
                 failed_.empty() ? Tone::kGood : Tone::kBad);
  return failed_.empty() ? 0 : 1;
}

// Records the failed step and returns false, so that a step can end with "return Fail(...)". The
// step name goes into failed_ and from there into the final summary.
bool DemoRun::Fail(const std::string& step, const std::string& what, const std::string& fix) {
  failed_.push_back(step);
  // A stop signal cut the wait short: that, not a missing answer, is why.
  if (loop_.interrupted()) {
    console_.Error(step + ": interrupted by a signal", "");
  } else {
    console_.Error(what, fix);
  }
  return false;
}

bool DemoRun::PrepareHome() {
  std::string error;
  if (!home_.Prepare(options_.home, &error)) return Fail("home", error, "");
  Json::Value e(Json::objectValue);
  e["home"] = home_.root();
  e["temporary"] = home_.temporary();
  e["runtime"] = home_.runtime();
  e["data"] = home_.data();
  e["registry"] = home_.registry();
  e["deploy_config"] = home_.deploy_config();
  console_.Event("home", e,
                 "  home      " + home_.root() +
                     (home_.temporary() ? " (temporary, removed at the end)" : " (kept)"));
  return true;
}

// Writes the user table, starts the service with it and prepares the matching user record. The
// service is told to write its settings to deploy_config(), the path PrepareHome put into
// VEK_DEPLOY_CONFIG.
bool DemoRun::StartService() {
  DemoUser user;
  account_id_ = user.zid;
  // The user table lives in a private file, not on a command line that any
  // process can read.
  if (!WritePrivateFile(home_.users_file(),
                        user.zid + ":" + user.cookie() + ":" + user.q + ":" + user.t + "\n")) {
    return Fail("service", "cannot write " + home_.users_file(), "check the home folder");
  }
  std::string error;
  const std::vector<std::string> args = {"--port",
                                         std::to_string(options_.port),
                                         "--generate",
                                         "--write-deploy-config",
                                         home_.deploy_config(),
                                         "--users",
                                         home_.users_file()};
  if (!service_.Start(MemberServicePath(), args, options_.timeout_ms, &error)) {
    return Fail("service", "the member service did not start: " + error,
                "build it with scripts/demo, or pick a free port with --port");
  }
  Json::Value e(Json::objectValue);
  // Taken from service_ and not from options_, where 0 only asks for a free port.
  e["port"] = service_.port();
  e["pid"] = service_.pid();
  console_.Event("service", e,
                 "  service   member-service on 127.0.0.1:" + std::to_string(service_.port()) +
                     " (pid " + std::to_string(service_.pid()) + "), generated catalogue\n" +
                     "  settings  " + home_.deploy_config() + " (its keys are not shown)");

  // The signing keys of the settings file are the service's secret and the
  // library's: this process only says where the file is.
  user_record_ = {};
  // The account and cookies repeat the line written to the user table, converted to UTF-16.
  // std::size gives each array's capacity in code units, not in bytes.
  user_record_.account_type = 1;
  platform::CopyToArray(platform::Utf8ToUtf16(user.zid), user_record_.account_id,
                        std::size(user_record_.account_id));
  platform::CopyToArray(u"demo", user_record_.user_name, std::size(user_record_.user_name));
  platform::CopyToArray(u"Demo member", user_record_.nickname, std::size(user_record_.nickname));
  platform::CopyToArray(platform::Utf8ToUtf16(user.cookie()), user_record_.cookie_text,
                        std::size(user_record_.cookie_text));
  platform::CopyToArray(platform::Utf8ToUtf16(user.q), user_record_.first_cookie,
                        std::size(user_record_.first_cookie));
  platform::CopyToArray(platform::Utf8ToUtf16(user.t), user_record_.second_cookie,
                        std::size(user_record_.second_cookie));
  return true;
}

// Needs PrepareHome first, because the App Paths value goes into the registry folder of the home.
// The value is written before Load, so it is in place when the library looks for its install
// folder.
bool DemoRun::LoadLibrary() {
  const std::string path = LibraryPath(options_.library);
  const std::string folder = FolderOf(path);
  // The library takes its install folder from the host's name, the App Paths
  // value or its own folder; the value names the library's folder whichever
  // rules the library follows.
  if (!platform::RegWriteString(platform::Hive::kLocalMachine, kAppPathsKey, u"Path",
                                platform::Utf8ToUtf16(folder))) {
    return Fail("library", "cannot write the App Paths value into " + home_.registry(),
                "check that the home folder is writable");
  }
  std::string error;
  if (!library_.Load(path, &error)) return Fail("library", error, "");
  Json::Value e(Json::objectValue);
  e["path"] = path;
  e["install_folder"] = folder;
  console_.Event("library", e,
                 "  library   " + path + "\n  install   " + folder +
                     " (App Paths \"Path\" value in the home's registry)");
  return true;
}

bool DemoRun::StartInstance() {
  // The client window exists before Start, so the instance finds it by its
  // class and title; it also registers itself (789) once the window is known.
  if (!client_.Create(kProduct)) {
    return Fail("start", "cannot create a client window",
                "check the runtime folder " + home_.runtime() + " (vekexp doctor)");
  }
  const int32_t started = library_.login()->Start(kProduct, 0);
  started_ = true;  // registered even when Start failed: Stop forgets it
  std::string error;
  if (started != 1) {
    return Fail(
        "start", "Start(\"tolv\") returned " + std::to_string(started),
        "run vekexp doctor --library " + library_.path() + " to see which module is missing");
  }
  // The property store lies beside the library and is opened after Start, since the instance
  // publishes its window handle there.
  const std::string store = FolderOf(library_.path()) + "/VekExpData.so";
  if (!properties_.Open(store, kProduct, &error)) return Fail("start", error, "vekexp doctor");
  instance_window_ = WindowFromProperty(properties_.Int(u"msg_handle").value_or(0));
  // A missing msg_handle is read as 0. The zero check stands first, so Register is not tried
  // without a window; later requests go to this same window.
  if (instance_window_ == 0 || !client_.Register(instance_window_)) {
    return Fail("start", "the instance published no window in \"tolv.msg_handle\"",
                "vekexp doctor");
  }
  Json::Value e(Json::objectValue);
  e["product"] = "tolv";
  e["result"] = started;
  e["window"] = instance_window_;
  e["client_window"] = client_.hwnd();
  console_.Event("start", e,
                 "  started   instance of \"tolv\": window " + std::to_string(instance_window_) +
                     ", client window " + std::to_string(client_.hwnd()) + " registered (789)");
  return true;
}

// A result of 1 from the library's SignIn means only that the sign-in was begun; whether it
// succeeded is told by notification 791, which this method waits for.
bool DemoRun::SignIn() {
  console_.Event("", Json::Value(), "Signing in account " + account_id_ + " ...", Tone::kHeading);
  const int32_t result = library_.login()->SignIn(kProduct, user_record_, 0);
  if (result != 1) {
    return Fail("sign-in", "SignIn returned " + std::to_string(result), "vekexp doctor");
  }
  const std::optional<Notification> got = Await(tolvid::kNotifySignInResult);
  // Shows the requests logged since the last poll before the outcome is judged, so that a failure
  // message can point to the service's answers above it.
  ShowServiceRequests();
  if (!got) return Fail("sign-in", "no sign-in result (791) came", "vekexp doctor");
  const Json::Value d = DecodeNotification(got->code, got->bytes);
  Json::Value e = d;
  // Set from the notification itself, so after a refused sign-in Run does not call SignOut.
  signed_in_ = d["success"].asInt() == 1;
  if (!signed_in_) {
    console_.Event("signin", e, "  791 sign-in failed: " + DescribeNotification(d), Tone::kBad);
    int64_t last_error = properties_.Int(u"last_error").value_or(0);
    return Fail("sign-in", "the sign-in failed with code " + std::to_string(last_error),
                "the code's offset names the step (4000000 experience, 8000000 catalogue, "
                "9000000 version); see the member service's answers above");
  }
  console_.Event("signin", e,
                 "791 signed in: account " + d["account_id"].asString() + ", success 1, error 0",
                 Tone::kGood);
  return true;
}

// Reads the summary anew from the properties on each call, so a call after an award shows the
// changed level and experience.
void DemoRun::ShowMember(const char* kind, const std::string& title) {
  const Json::Value summary = ReadMemberSummary(properties_);
  console_.Event(kind, summary, "  " + title + "    " + DescribeMemberSummary(summary));
}

void DemoRun::ShowCatalogue() {
  catalogue_.Read(kProduct, &properties_);
  console_.Event("tasks", catalogue_.tasks(), "  " + catalogue_.DescribeTasks(kListedItems));
  console_.Event("privileges", catalogue_.privileges(),
                 "  " + catalogue_.DescribePrivileges(kListedItems));
  console_.Event("messages", catalogue_.messages(),
                 "  " + catalogue_.DescribeMessages(kListedItems));
  // An unreadable segment is recorded as a failure, but the run goes on: Award and Privilege work
  // from whatever items catalogue_ holds and report on their own when they find nothing to use.
  if (catalogue_.tasks()["status"].asString() != "ok" ||
      catalogue_.privileges()["status"].asString() != "ok") {
    Fail("catalogue", "the task or privilege segment could not be read",
         "vekexp inspect --product tolv shows each segment's state");
  }
}

// Sends 793 for one open task at a time and waits for 794 before the next. It succeeds when each
// award sent gave result 1 and raised today's experience, and ends early once the level changes.
bool DemoRun::Award() {
  // Shown tasks not done today and open to the user. The online-time task
  // counts only after a day's online time, and the roll-over task follows
  // it, so neither suits the demo.
  std::vector<int32_t> tasks;
  for (const Json::Value& t : catalogue_.tasks()["items"]) {
    const int32_t id = t["id"].asInt();
    // The defaults make an item without state fields unsuitable: it counts as finished,
    // unavailable and hidden. With open tasks 1001, 1002, 1004 and 1005, the list becomes 1001 and
    // 1005.
    if (id != kOnlineTimeTask && id != kRolloverTask && t.get("finished", 1).asInt() == 0 &&
        t.get("available", 0).asInt() == 1 && t.get("hidden", 1).asInt() == 0) {
      tasks.push_back(id);
    }
  }
  if (tasks.empty()) {
    return Fail("award", "no published task is open to the user today",
                "vekexp inspect --product tolv lists the tasks and their states");
  }
  console_.Event("", Json::Value(), "Awarding tasks through the client window (793) ...",
                 Tone::kHeading);
  const Json::Value first = ReadMemberSummary(properties_);
  // Tasks are awarded until the level moves, at most kMaxAwards of them.
  for (size_t i = 0; i < tasks.size() && i < kMaxAwards; ++i) {
    const Json::Value before = ReadMemberSummary(properties_);
    // The record begins with its own size, as do the two privilege requests below.
    const tolvid::AddExpRequest request{sizeof(tolvid::AddExpRequest), tasks[i], 0, 0};
    if (!Request(tolvid::kReqAddExp, RecordBytes(request))) {
      return Fail("award", "the 793 request was not delivered", "vekexp doctor");
    }
    const std::optional<Notification> got = Await(tolvid::kNotifyAwardResult);
    ShowServiceRequests();
    if (!got) return Fail("award", "no award result (794) came", "vekexp doctor");
    const Json::Value d = DecodeNotification(got->code, got->bytes);
    const Json::Value after = ReadMemberSummary(properties_);
    Json::Value e = d;
    e["before"] = before;
    e["after"] = after;
    // Compares the summaries read around the request, so the award is confirmed by the published
    // state and not by the reply alone. Going from 10 to 15 counts as moved; result 1 with the
    // figure still at 10 is a failure.
    const bool moved = after.get("today_exp", 0).asInt64() > before.get("today_exp", 0).asInt64();
    e["today_exp_moved"] = moved;
    const bool ok = d["result"].asInt() == 1 && moved;
    console_.Event("award", e,
                   std::string(ok ? "" : "  ") + "794 award of task " +
                       std::to_string(d["task_id"].asInt()) + ": result " +
                       std::to_string(d["result"].asInt()) + ", +" +
                       std::to_string(d["amount"].asInt()) + " exp, tip \"" +
                       Printable(d["text"].asString()) + "\"",
                   ok ? Tone::kGood : Tone::kBad);
    ShowMember("member", "now  ");
    if (!ok) {
      return Fail("award", "the award did not move today's experience",
                  "see the 794 result code above");
    }
    // Compared with the summary taken before the first award, not with the previous one, so the
    // loop ends at the first level that differs from the starting level.
    if (after.get("level", 0).asInt64() != first.get("level", 0).asInt64()) break;
  }
  return true;
}

// Gets a privilege with 795, trying further candidates when the level is too low, then uses the
// granted one with 797. Both outcomes are checked against the notifications, and the status block
// is read again after each.
bool DemoRun::Privilege() {
  std::vector<int32_t> candidates;
  for (const Json::Value& p : catalogue_.privileges()["items"]) {
    // An item without a getstate field counts as already held and is left out.
    if (p.get("getstate", 1).asInt() == 0) candidates.push_back(p["id"].asInt());
  }
  if (candidates.empty()) {
    return Fail("privilege", "no published privilege is left to get",
                "vekexp inspect --product tolv lists the privileges and their states");
  }
  console_.Event("", Json::Value(), "Getting and using a privilege (795, 797) ...", Tone::kHeading);
  tolvid::PrivStatusBlock status{};
  int32_t id = 0;
  // Reads the block of the current id, which is captured by reference, so id must be set before
  // the call. The status is cleared first: if the property is missing or too short, the zeros
  // stand and nothing remains from the previous candidate.
  const auto read_status = [&] {
    const std::optional<std::string> bytes =
        properties_.Bytes(u"priv_status_" + platform::ToWide(id));
    status = {};
    if (bytes && bytes->size() >= sizeof(status)) {
      std::memcpy(&status, bytes->data(), sizeof(status));
    }
  };
  Json::Value d;
  bool ok = false;
  // The service grants a privilege only at its level: a refusal for the
  // level moves on to the next privilege of the list.
  for (size_t attempt = 0; attempt < candidates.size() && attempt < kPrivilegeAttempts; ++attempt) {
    id = candidates[attempt];
    const tolvid::GetPrivilegeRequest get{sizeof(tolvid::GetPrivilegeRequest), id, 0, 0};
    if (!Request(tolvid::kReqGetPrivilege, RecordBytes(get))) {
      return Fail("privilege", "the 795 request was not delivered", "vekexp doctor");
    }
    const std::optional<Notification> got = Await(tolvid::kNotifyPrivilegeFetch);
    ShowServiceRequests();
    if (!got) return Fail("privilege", "no privilege result (796) came", "vekexp doctor");
    d = DecodeNotification(got->code, got->bytes);
    read_status();
    d["held"] = status.getstate == 1;
    ok = d["result"].asInt() == 1 && status.getstate == 1;
    // Only code 3002 leads to another attempt; a different refusal ends the loop at once. With
    // seven candidates all refused by 3002, six are tried and the step then fails.
    const bool retry = !ok && d["result_code"].asInt() == kPrivilegeLevelTooLow;
    console_.Event("privilege_get", d,
                   std::string(ok ? "" : "  ") + "796 privilege " + std::to_string(id) +
                       ": result " + std::to_string(d["result"].asInt()) + ", code " +
                       std::to_string(d["result_code"].asInt()) +
                       (ok      ? ", held"
                        : retry ? ", above the user's level: the next one"
                                : ""),
                   ok      ? Tone::kGood
                   : retry ? Tone::kPlain
                           : Tone::kBad);
    if (!retry) break;
  }
  if (!ok) return Fail("privilege", "no privilege was granted", "see the 796 codes above");

  // Here id is still the candidate that was granted, because the loop breaks without moving on.
  const tolvid::UsePrivilegeRequest use{sizeof(tolvid::UsePrivilegeRequest), id, 1, 0};
  if (!Request(tolvid::kReqUsePrivilege, RecordBytes(use))) {
    return Fail("privilege-use", "the 797 request was not delivered", "vekexp doctor");
  }
  const std::optional<Notification> got = Await(tolvid::kNotifyPrivilegeUse);
  ShowServiceRequests();
  if (!got) return Fail("privilege-use", "no privilege use result (798) came", "vekexp doctor");
  d = DecodeNotification(got->code, got->bytes);
  read_status();
  d["in_use"] = status.usestate == 1;
  ok = d["result"].asInt() == 1;
  console_.Event("privilege_use", d,
                 std::string(ok ? "" : "  ") + "798 privilege " + std::to_string(id) +
                     " used: result " + std::to_string(d["result"].asInt()) + ", code " +
                     std::to_string(d["result_code"].asInt()) +
                     (status.usestate == 1 ? ", switched on" : ""),
                 ok ? Tone::kGood : Tone::kBad);
  if (!ok) return Fail("privilege-use", "the privilege was not used", "see the 798 code above");
  return true;
}

// Writes a fixed value under a fixed name, then reads it back. The read is sent only after 802 has
// confirmed the write, so it cannot overtake it.
bool DemoRun::Profile() {
  console_.Event(
      "", Json::Value(),
      std::string("Writing and reading the profile item \"") + kProfileItem + "\" (801, 799) ...",
      Tone::kHeading);
  std::string record, error;
  BuildRequest(tolvid::kReqSetProfile, {kProfileItem, kProfileValue}, 0, &record, &error);
  if (!Request(tolvid::kReqSetProfile, record)) {
    return Fail("profile", "the 801 request was not delivered", "vekexp doctor");
  }
  std::optional<Notification> got = Await(tolvid::kNotifyProfileWrite);
  ShowServiceRequests();
  if (!got) return Fail("profile", "no profile write result (802) came", "vekexp doctor");
  Json::Value d = DecodeNotification(got->code, got->bytes);
  bool ok = d["success"].asInt() == 1;
  console_.Event("profile_write", d, std::string(ok ? "" : "  ") + DescribeNotification(d),
                 ok ? Tone::kGood : Tone::kBad);
  if (!ok) return Fail("profile", "the profile item was not written", "see the 802 code above");

  BuildRequest(tolvid::kReqGetProfile, {kProfileItem}, 0, &record, &error);
  if (!Request(tolvid::kReqGetProfile, record)) {
    return Fail("profile", "the 799 request was not delivered", "vekexp doctor");
  }
  got = Await(tolvid::kNotifyProfileRead);
  ShowServiceRequests();
  if (!got) return Fail("profile", "no profile read result (800) came", "vekexp doctor");
  d = DecodeNotification(got->code, got->bytes);
  // Success alone is not enough: the value read must equal the one written.
  ok = d["success"].asInt() == 1 && d["value"].asString() == kProfileValue;
  console_.Event("profile_read", d, std::string(ok ? "" : "  ") + DescribeNotification(d),
                 ok ? Tone::kGood : Tone::kBad);
  if (!ok) return Fail("profile", "the profile item did not read back", "see the 800 code above");
  return true;
}

// Clears signed_in_ before anything can fail, then waits for 792. The sign-out fails when the
// notice does not come or says that nobody was signed in.
bool DemoRun::SignOut() {
  signed_in_ = false;
  library_.login()->SignOut(kProduct, 0);
  const std::optional<Notification> got = Await(tolvid::kNotifySignOut);
  if (!got) return Fail("sign-out", "no sign-out notice (792) came", "vekexp doctor");
  const Json::Value d = DecodeNotification(got->code, got->bytes);
  const bool ok = d["was_not_signed_in"].asInt() == 0;
  console_.Event("signout", d,
                 std::string(ok ? "" : "  ") + "792 signed out: account " +
                     d["account_id"].asString() + ", reason " + std::to_string(d["reason"].asInt()),
                 ok ? Tone::kGood : Tone::kBad);
  if (!ok) return Fail("sign-out", "the sign-out found no active sign-in", "");
  return true;
}

// Stops the instance before the service, so the service is still there while the instance shuts
// down. Each part has its own guard, which lets this run after a setup that broke off at any step.
void DemoRun::StopAll() {
  if (started_) {
    library_.login()->Stop(kProduct);
    started_ = false;
    console_.Event("stop", Json::Value(Json::objectValue), "  stopped   instance of \"tolv\"");
  }
  if (service_.pid() != 0) {
    const int pid = service_.pid();
    const int status = service_.Stop();
    Json::Value e(Json::objectValue);
    e["pid"] = pid;
    e["status"] = status;
    // The status is in the form wait() gives, not a plain exit code: on Linux an exit with code 1
    // appears as 256. A process ended by a signal fails the first test.
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    console_.Event("service_stopped", e,
                   "  stopped   member service (pid " + std::to_string(pid) + ")" +
                       (ok ? "" : ", status " + std::to_string(status)));
    if (!ok) {
      std::string said = service_.error_output();
      // Keeps the first line of the service's error output, so the failure message stays on one
      // line.
      if (const size_t end = said.find('\n'); end != std::string::npos) said.resize(end);
      Fail("service-stop",
           "the member service did not end cleanly" + (said.empty() ? "" : ": " + said), "");
    }
  }
}

// Waits until the client window has a notification with this code, for at most
// options_.timeout_ms. The condition also polls the service's log, so requests appear while the
// wait goes on. The result is empty when nothing came, which callers report through Fail.
std::optional<Notification> DemoRun::Await(uint32_t code) {
  loop_.Run(
      [&] {
        ShowServiceRequests();
        return client_.Has(code);
      },
      options_.timeout_ms, 5);
  return client_.Take(code);
}

// Tells only whether the message was delivered. The reply value is not used, because the outcome
// of a request arrives as a separate notification that the caller fetches with Await.
bool DemoRun::Request(uint32_t code, const std::string& record) {
  intptr_t reply = 0;
  return client_.Send(instance_window_, code, record.data(), static_cast<uint32_t>(record.size()),
                      5000, &reply);
}

// Prints the log entries that are new since the last call. A failed or unreadable answer is passed
// over without a failure, and as log_next_ then stays the same, the next call asks for the same
// entries again.
void DemoRun::ShowServiceRequests() {
  if (service_.port() == 0) return;
  const HttpResult got = HttpGet("http://127.0.0.1:" + std::to_string(service_.port()) +
                                     "/__control/log?since=" + std::to_string(log_next_),
                                 2000);
  if (!got.ok || got.status != 200) return;
  const Json::Value log = ParseJson(got.body);
  if (!log.isObject()) return;
  // The position for the next poll, given by the service; it keeps an entry from being printed
  // twice when Await polls repeatedly.
  log_next_ = log["next"].asUInt64();
  for (const Json::Value& entry : log["entries"]) {
    const ServiceRequestLabel label = LabelServiceRequest(entry);
    if (label.control) continue;
    Json::Value e(Json::objectValue);
    e["request"] = label.request;
    e["step"] = label.step;
    e["status"] = entry["status"];
    // Pads the request to 34 columns so that the step names line up: 20 characters get 14 spaces,
    // and 34 or more get a single one.
    console_.Event("step", e,
                   "  -> " + label.request +
                       std::string(label.request.size() < 34 ? 34 - label.request.size() : 1, ' ') +
                       label.step + " (" + std::to_string(entry["status"].asInt()) + ")",
                   Tone::kStep);
  }
}

}  // namespace vekexp
