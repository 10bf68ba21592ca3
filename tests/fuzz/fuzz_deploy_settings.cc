// Fuzzes the library's deployment settings: an arbitrary settings file is
// read without a crash, every value stays within the reader's bound, and
// every endpoint built from it is empty or an "http://" address whose text
// has no control character (it goes into a request line).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "net/deploy_settings.h"
#include "net/jx_task.h"
#include "net/service_endpoints.h"
#include "platform/text.h"

namespace {

constexpr size_t kMaxValue = 512;

bool HasControl(std::u16string_view text) {
  for (char16_t c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = vekfuzz::UseScratchFolders() + "/tolvid_deploy.ini";
  vekfuzz::PutFile(path, data, size);
  const auto settings = tolvid::CDeploySettings::ReadFile(platform::Utf8ToUtf16(path));
  for (const char16_t* name : {u"exp", u"priv", u"task", u"track", u"profile", u"popup", u"static",
                               u"static_alt", u"score", u"passport"}) {
    if (settings->Host(name).size() > kMaxValue) __builtin_trap();
  }
  for (const char16_t* product : {u"tolv", u"pel", u""}) {
    for (const char16_t* service : {u"exp", u"task", u"priv", u"track", u"profile", u"score"}) {
      if (settings->Key(product, service).size() > kMaxValue) __builtin_trap();
    }
  }
  const tolvid::TaskType types[] = {
      tolvid::kTaskGetUserExp,      tolvid::kTaskAddUserPrivilege, tolvid::kTaskGetPrivStatus,
      tolvid::kTaskSetUserTaskDone, tolvid::kTaskGetUserTrack,     tolvid::kTaskGetCDNVer,
      tolvid::kTaskGetCDNTaskList,  tolvid::kTaskGetCDNLevelList,  tolvid::kTaskGetProfileData,
      tolvid::kTaskGetUserScore,    tolvid::kTaskLoginExp,         tolvid::kTaskUsePriv};
  for (tolvid::TaskType type : types) {
    for (std::u16string_view product : {u"tolv", u"pel", u"a%sb", u"x/../y"}) {
      for (bool first : {true, false}) {
        const std::u16string url = tolvid::EndpointUrl(*settings, type, product, first);
        if (!url.empty() && (url.rfind(u"http://", 0) != 0 || HasControl(url))) __builtin_trap();
        tolvid::SigningKey(*settings, type, product);
      }
    }
  }
  return 0;
}
