/*
 * Runs six checks of an installation in a fixed order and keeps one result per finding in checks_,
 * which ok() and Print() read afterwards. A failed check does not stop the later ones, so one run
 * shows the separate problems together. The order in Run() matters because results feed forward:
 * the install folder decides where the settings file is looked for, and the settings file supplies
 * the hosts that the service check contacts. Paths are held as UTF-8 here and converted to UTF-16
 * for the platform calls.
 */
#include "doctor.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "http_client.h"
#include "platform/file_version.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/runtime_dir.h"
#include "platform/text.h"
#include "program_paths.h"

namespace vekexp {
namespace {

constexpr char16_t kAppPathsKey[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vektolv.exe";
// Looked for in the folder of the checked library, not in the install folder, which can be a
// different one.
constexpr const char* kModules[] = {"libvekplatform.so", "VekNetUL.so", "VekExpData.so",
                                    "Vekbase.so",        "Vekutil.so",  "VekCommon.so",
                                    "VekLogin.so"};
// Keys of the [hosts] section that CheckService looks up; a key that is absent reads as empty and
// is skipped.
constexpr const char* kHostKeys[] = {"exp",   "priv",   "task",       "track", "profile",
                                     "popup", "static", "static_alt", "score", "passport"};

std::u16string W(const std::string& text) { return platform::Utf8ToUtf16(text); }
std::string U8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// Loads a module as the library loads its siblings (RTLD_NOW | RTLD_LOCAL);
// empty when it loads, else the loader's message.
std::string LoadProblem(const std::string& path) {
  // RTLD_NOW resolves the module's function symbols during the load, so a missing function shows
  // up here and not at its first call. Loading also runs the module's static initialisers.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror may return null. The fallback text keeps the result non-empty, which matters because
    // callers take an empty string to mean that the module loaded.
    const char* why = dlerror();
    return why != nullptr ? why : "it does not load";
  }
  dlclose(handle);
  return "";
}

}  // namespace

// Drops the fix of a passed check, so callers can pass the advice unconditionally and it is kept
// for failures alone.
void Doctor::Add(std::string name, bool ok, std::string detail, std::string fix) {
  checks_.push_back({std::move(name), ok, std::move(detail), ok ? "" : std::move(fix)});
}

// With no results yet this is true, so the answer means something only after Run().
bool Doctor::ok() const {
  for (const DoctorCheck& c : checks_) {
    if (!c.ok) return false;
  }
  return true;
}

// CheckInstallFolder must come before CheckDeploySettings, which builds a path from
// install_folder_, and CheckDeploySettings before CheckService, which uses deploy_config_ and
// deploy_readable_.
void Doctor::Run() {
  CheckLibrary();
  CheckInstallFolder();
  CheckFolders();
  CheckDeploySettings();
  CheckModules();
  CheckService();
}

// Adds exactly one result. The access test comes first so that a missing file gets advice about
// building or --library instead of a loader message.
void Doctor::CheckLibrary() {
  if (access(library_.c_str(), R_OK) != 0) {
    Add("library", false, library_ + " is missing",
        "build it (scripts/demo, or cmake --build --preset default) or name it with --library");
    return;
  }
  const std::string problem = LoadProblem(library_);
  Add("library", problem.empty(),
      library_ + (problem.empty() ? ", loads, version " + U8(platform::FileVersionText(W(library_)))
                                  : ": " + problem),
      "the loader's message names the missing piece; rebuild or reinstall the library");
}

void Doctor::CheckInstallFolder() {
  // The rules of the library, in its order: the host program named Vektolv,
  // the App Paths value, the folder of libvekexplogin.so.
  const std::u16string host = platform::HostProgramPath();
  std::u16string value;
  std::string why;
  // The name is compared without regard to case, and a match here means the registry is not
  // consulted.
  if (platform::EqualsNoCase(platform::PathFileName(host), u"Vektolv")) {
    install_folder_ = U8(platform::PathFolder(host));
    why = "the host program is named Vektolv";
  } else if (platform::RegReadString(platform::Hive::kLocalMachine, kAppPathsKey, u"Path", &value,
                                     2038) &&
             !value.empty()) {
    while (value.size() > 1 && value.back() == u'/') value.pop_back();
    // Trailing slashes are gone by now, since later code appends "/Config/...": "/opt/vek//"
    // becomes "/opt/vek", while "/" stays as it is because the loop stops at one character.
    install_folder_ = U8(value);
    why = "the App Paths \"Path\" value in " +
          U8(platform::RegistryHiveFile(platform::Hive::kLocalMachine));
  } else {
    // Reached when the App Paths value is missing, unreadable or empty.
    install_folder_ = FolderOf(library_);
    why = "the folder of libvekexplogin.so (no App Paths value is set)";
  }
  // install_folder_ keeps its value even when the folder does not exist, so the settings check
  // still runs and names the path it tried.
  const bool exists = platform::DirectoryExists(W(install_folder_));
  Add("install folder", exists, install_folder_ + ", from " + why,
      "the folder does not exist: correct or delete the App Paths \"Path\" value under "
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vektolv.exe, or "
      "reinstall with cmake --install");
}

// Adds three independent results and leaves nothing behind for the later checks.
void Doctor::CheckFolders() {
  std::string runtime;
  const bool runtime_ok = platform::RuntimeDir(&runtime);
  Add("runtime folder", runtime_ok,
      runtime_ok ? runtime + " (windows, segments, properties)"
                 : "cannot be made or is not private to this user",
      "set VEK_RUNTIME_DIR to a folder of yours with mode 0700 (or fix XDG_RUNTIME_DIR)");
  const std::u16string app_data = platform::RoamingAppDataFolder();
  Add("data folder", !app_data.empty(),
      app_data.empty() ? "no application-data folder" : U8(app_data) + "/Vektolv/tolvid",
      "set XDG_DATA_HOME (or HOME) to a writable folder");
  const std::string hive = U8(platform::RegistryHiveFile(platform::Hive::kLocalMachine));
  Add("registry folder", !hive.empty(), hive.empty() ? "none" : FolderOf(hive),
      "set VEK_REGISTRY_DIR (or XDG_CONFIG_HOME) to a writable folder");
}

void Doctor::CheckDeploySettings() {
  const char* env = std::getenv("VEK_DEPLOY_CONFIG");
  // A variable that is set but empty counts as unset, so the file under the install folder is
  // used.
  const bool from_env = env != nullptr && *env != '\0';
  // With the install folder "/opt/vek" and no variable this gives
  // "/opt/vek/Config/tolvid_deploy.ini".
  deploy_config_ = from_env ? env : install_folder_ + "/Config/tolvid_deploy.ini";
  deploy_readable_ =
      platform::FileExists(W(deploy_config_)) && access(deploy_config_.c_str(), R_OK) == 0;
  // Only where the file is and whether it names the hosts: its keys are
  // never shown.
  const std::u16string exp_host =
      deploy_readable_
          ? platform::GetPrivateProfileString(u"hosts", u"exp", u"", 512, W(deploy_config_))
          : u"";
  // Stricter than deploy_readable_: a readable file without an exp host fails here, yet
  // CheckService still tries the other hosts it names.
  const bool ok = deploy_readable_ && !exp_host.empty();
  Add("deployment settings", ok,
      deploy_config_ + (from_env ? " (from VEK_DEPLOY_CONFIG)" : "") +
          (!deploy_readable_  ? ": missing or unreadable"
           : exp_host.empty() ? ": no [hosts] exp entry"
                              : ""),
      "run cmake --install (it writes the file), or vekexp serve, which writes it for its "
      "port");
}

// Each module gets one result, from the first test it fails: presence, then the module check, then
// loading. Keep loading last, because dlopen runs code of the module and must not happen for one
// that VerifyModule rejected.
void Doctor::CheckModules() {
  const std::string folder = FolderOf(library_);
  for (const char* name : kModules) {
    const std::string path = folder + "/" + name;
    if (!platform::FileExists(W(path))) {
      Add(std::string("module ") + name, false, path + " is missing",
          "rebuild or reinstall: every module sits beside libvekexplogin.so");
      continue;
    }
    if (!platform::VerifyModule(W(path))) {
      Add(std::string("module ") + name, false, path + " fails the module check",
          "it must be owned by you or root and not writable by others (chmod o-w)");
      continue;
    }
    const std::string problem = LoadProblem(path);
    const std::string version = U8(platform::FileVersionText(W(path)));
    Add(std::string("module ") + name, problem.empty(),
        path + (problem.empty() ? ", loads, version " + version : ": " + problem),
        "the loader's message names the missing piece; rebuild or reinstall the module");
  }
}

void Doctor::CheckService() {
  if (!deploy_readable_) {
    Add("member service", false, "no deployment settings to find it in",
        "fix the deployment settings first");
    return;
  }
  // Several keys may name the same host; the set reduces them to one request and one result per
  // host.
  std::set<std::string> hosts;
  for (const char* key : kHostKeys) {
    const std::string host =
        U8(platform::GetPrivateProfileString(u"hosts", W(key), u"", 512, W(deploy_config_)));
    // An entry containing "%s" is a pattern still to be filled in, not a host that can be
    // contacted.
    if (!host.empty() && host.find("%s") == std::string::npos) hosts.insert(host);
  }
  if (hosts.empty()) {
    Add("member service", false, "the settings name no host",
        "add a [hosts] section (cmake --install writes one)");
    return;
  }
  for (const std::string& host : hosts) {
    // An HTTP status of any kind, 404 included, counts as an answer, because the question is
    // whether something listens there. The requests run one after another with 3000 ms each, so
    // ten distinct silent hosts take about 30 seconds.
    const HttpResult got = HttpGet("http://" + host + "/", 3000);
    Add("member service " + host, got.ok,
        got.ok ? "answers (HTTP " + std::to_string(got.status) + ")"
               : "does not answer: " + got.error,
        "start it: vekexp serve --port <port of the settings> (or correct [hosts])");
  }
}

// Emits one "check" event per result and a closing "done" event with the number of failures. The
// "fix" key exists only on failed checks, so a reader of the JSON must not expect it everywhere.
void Doctor::Print(const Console& console) const {
  for (const DoctorCheck& c : checks_) {
    Json::Value e(Json::objectValue);
    e["check"] = c.name;
    e["ok"] = c.ok;
    e["detail"] = c.detail;
    if (!c.ok) e["fix"] = c.fix;
    std::string text = std::string(c.ok ? "ok    " : "FAIL  ") + c.name + ": " + c.detail;
    if (!c.ok) text += "\n      fix: " + c.fix;
    console.Event("check", e, text, c.ok ? Tone::kGood : Tone::kBad);
  }
  int failed = 0;
  for (const DoctorCheck& c : checks_) failed += c.ok ? 0 : 1;
  Json::Value e(Json::objectValue);
  e["ok"] = failed == 0;
  e["failed"] = failed;
  console.Event("done", e,
                failed == 0 ? "every check passed" : std::to_string(failed) + " check(s) failed",
                failed == 0 ? Tone::kGood : Tone::kBad);
}

}  // namespace vekexp
