/*
 * Maps a task type and product key to a request URL, an application id and a signing key. A type
 * is either a catalogue fetch, with a file path under a static host, or a service call, with a
 * service name that picks the host, id and key. Hosts and keys come from the deploy settings. An
 * empty string means there is no endpoint, id or key, so callers must test for it before building
 * a request.
 */
#include "net/service_endpoints.h"

#include <memory>

#include "catalogue/active_catalogue_versions.h"
#include "net/deploy_settings.h"
#include "net/jx_task.h"
#include "net/request_signing.h"

namespace tolvid {
namespace {

// The service of a task type: its [hosts] entry and its column of the
// application table.
const char16_t* ServiceOf(int32_t type) {
  switch (type) {
    case kTaskGetUserExp:
      return u"exp";
    case kTaskAddUserPrivilege:
    case kTaskSetPrivSwitchStatus:
    case kTaskGetPrivStatus:
      return u"priv";
    case kTaskSetUserTaskDone:
    case kTaskGetTaskStatus:
      return u"task";
    case kTaskAddUserTrack:
    case kTaskGetUserTrack:
    case kTaskGetOneTrackStatus:
      return u"track";
    case kTaskGetProfileData:
    case kTaskSetProfileData:
    case kTaskAddProfileData:
      return u"profile";
    case kTaskHttpGetVer:
      return u"popup";
    case kTaskGetUserScore:
    case kTaskSetUserScore:
      return u"score";
    default:
      // Catalogue fetch types end here too, which is how the two groups are told apart.
      return nullptr;
  }
}

// Accepts only characters that cannot end or extend a host label, so a product key with a dot,
// slash, colon or "@" cannot redirect the request. An empty text is refused.
bool IsHostSafe(std::u16string_view text) {
  if (text.empty()) return false;
  for (char16_t c : text) {
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
              c == u'-';
    if (!ok) return false;
  }
  return true;
}

// Every "%s" of the pattern replaced by `value`.
std::u16string ReplacePlaceholders(std::u16string_view pattern, std::u16string_view value) {
  std::u16string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's') {
      out += value;
      // Skips the "s". Only the pattern is scanned, so a "%s" inside the value would not be
      // expanded again; a "%" before anything else is copied.
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

// "http://" and the host of a [hosts] entry (product key put in), or "".
std::u16string HostUrl(const CDeploySettings& settings, const char16_t* name,
                       std::u16string_view product_key) {
  std::u16string host = settings.Host(name);
  if (host.empty()) return {};
  // A host with a space or a control character would break the request
  // line; it names no endpoint, so the call fails as for a missing host.
  for (char16_t c : host) {
    if (c <= u' ' || c == 0x7f) return {};
  }
  if (host.find(u"%s") != std::u16string::npos) {
    // The key is checked only when the host has a placeholder. Callers that pass an empty key
    // therefore get "" for a host containing "%s".
    if (!IsHostSafe(product_key)) return {};
    host = ReplacePlaceholders(host, product_key);
  }
  return u"http://" + host;
}

// The catalogue file path of a fetch type, with the product key and the
// active editions put in (percent-encoded: they are path segments).
std::u16string CataloguePath(int32_t type, std::u16string_view product_key) {
  std::u16string file;
  switch (type) {
    case kTaskGetCDNVer:
      file = u"ver.js";
      break;
    case kTaskGetCDNTaskList:
      file =
          u"task-" + PercentEncode(ActiveCatalogueVersions::GetInstance().TaskEdition()) + u".js";
      break;
    case kTaskGetCDNPrivList:
      file = u"privilege-" +
             PercentEncode(ActiveCatalogueVersions::GetInstance().PrivilegeEdition()) + u".js";
      break;
    case kTaskGetCDNLevelList:
      file = u"level.js";
      break;
    case kTaskGetCDNPercentData:
      file = u"percent.js";
      break;
    case kTaskGetCDNMsgList:
      file = u"message.js";
      break;
    default:
      // The empty path tells EndpointUrl that the type is not a catalogue fetch.
      return {};
  }
  // Encoding keeps the key a single segment: "a/b" becomes "a%2Fb".
  return u"/zucexp/" + PercentEncode(product_key) + u"/2.0/" + file;
}

}  // namespace

std::u16string EndpointUrl(int32_t type, std::u16string_view product_key, bool first_attempt) {
  return EndpointUrl(*CDeploySettings::Current(), type, product_key, first_attempt);
}

std::u16string EndpointUrl(const CDeploySettings& settings, int32_t type,
                           std::u16string_view product_key, bool first_attempt) {
  std::u16string catalogue = CataloguePath(type, product_key);
  if (!catalogue.empty()) {
    // A retry changes only the host; the file path stays the same.
    std::u16string host = HostUrl(settings, first_attempt ? u"static" : u"static_alt", {});
    return host.empty() ? std::u16string() : host + catalogue;
  }
  const char16_t* service = ServiceOf(type);
  if (service == nullptr) return {};
  std::u16string name(service);
  // The score service has one URL, used for first attempts and retries alike.
  if (name == u"score") {
    std::u16string host = HostUrl(settings, u"score", {});
    return host.empty() ? std::u16string() : host + u"/score?";
  }
  std::u16string tail = name == u"popup" ? u"/?" : u"/index.php?";
  if (first_attempt) {
    // The first attempt goes straight to the service's own host, with the product key filled in
    // where the entry asks for it.
    std::u16string host = HostUrl(settings, service, product_key);
    return host.empty() ? std::u16string() : host + tail;
  }
  std::u16string host = HostUrl(settings, u"static", {});
  // An empty key would leave an empty path segment in the proxy path. HostUrl cannot catch it, as
  // it was not given the key.
  if (host.empty() || product_key.empty()) return {};
  // A retry goes through the static host. For key "tolv" and service "exp" the part after the host
  // is "/wanted/proxy/tolv/exp/index.php?".
  return host + u"/wanted/proxy/" + PercentEncode(product_key) + u"/" + name + tail;
}

std::u16string ApplicationId(int32_t type, std::u16string_view product_key) {
  // Only these two product keys have ids; the comparison is case-sensitive.
  if (product_key != u"tolv" && product_key != u"pel") return {};
  const char16_t* service = ServiceOf(type);
  if (service == nullptr) return {};
  std::u16string name(service);
  if (name == u"score") return u"tolv90";
  if (name == u"popup") return u"tolv_popup_client";
  // For example, "tolv" and "exp" give "tolv_exp_client". The score and popup ids above do not
  // depend on the key.
  return std::u16string(product_key) + u"_" + name + u"_client";
}

std::u16string SigningKey(int32_t type, std::u16string_view product_key) {
  return SigningKey(*CDeploySettings::Current(), type, product_key);
}

std::u16string SigningKey(const CDeploySettings& settings, int32_t type,
                          std::u16string_view product_key) {
  if (product_key != u"tolv" && product_key != u"pel") return {};
  const char16_t* service = ServiceOf(type);
  if (service == nullptr) return {};
  std::u16string name(service);
  // These two services share one key across both products, so it is looked up with an empty
  // product name.
  if (name == u"score" || name == u"popup") return settings.Key({}, name);
  return settings.Key(std::u16string(product_key), name);
}

bool IsServiceCall(int32_t type) { return ServiceOf(type) != nullptr; }

}  // namespace tolvid
