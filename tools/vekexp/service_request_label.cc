/*
 * Sorts a log entry into one of three kinds and names it. Control paths are tested first, then a
 * method name, and what is left is labelled by its path. General wording is set before each table
 * lookup, so an entry that matches nothing still gets a step.
 */
#include "service_request_label.h"

#include <utility>

namespace vekexp {
namespace {

// One table row. Methods must equal the key, while for files the key may stand anywhere in the
// name.
struct Known {
  const char* key;
  const char* step;
};

// Methods of the member services.
constexpr Known kMethods[] = {
    {"Exp.getUserExp", "user experience"},
    {"Publish.getVer", "catalogue versions"},
    {"Task.setUserTaskDone", "task done: experience awarded"},
    {"Task.getUserTasksState", "today's task statuses"},
    {"Privilege.addUserPrivilege", "privilege granted"},
    {"Privilege.setUserPrivilegeState", "privilege switched"},
    {"Privilege.getUserPrivileges", "privilege statuses"},
    {"Track.getUserTrack", "online-time track"},
    {"Track.addUserTrack", "online time reported"},
    {"Profile.getUserProfile", "profile items"},
    {"Profile.setUserProfile", "profile item written"},
    {"Profile.addUserProfile", "profile created"},
};

// Files of the static catalogue host, by the end of their path.
constexpr Known kFiles[] = {
    {"ver.js", "catalogue versions"},
    {"task", "task list"},
    {"priv", "privilege list"},
    {"level", "level table"},
    {"percent", "percentile table"},
    {"message", "member messages"},
    {"vip", "VIP data"},
};

std::string FileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  // A path ending in a slash gives an empty name, which matches no key and stays "static file".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ServiceRequestLabel LabelServiceRequest(const Json::Value& entry) {
  ServiceRequestLabel label;
  const std::string method = entry.get("method", "").asString();
  const std::string path = entry.get("path", "").asString();
  if (path.rfind("/__control/", 0) == 0) {
    // Request and step stay empty for control entries, so callers should test this flag first.
    label.control = true;
    return label;
  }
  if (!method.empty()) {
    label.request = method;
    label.step = "member service";
    for (const Known& k : kMethods) {
      if (method == k.key) label.step = k.step;
    }
    return label;
  }
  label.request = entry.get("http_method", "GET").asString() + " " + path;
  label.step = "static file";
  if (path == "/score") {
    label.step = "score";
    return label;
  }
  if (path == "/api.php") {
    label.step = "passport hub";
    return label;
  }
  const std::string file = FileName(path);
  // The first match wins, so row order matters: a file named "task_level" would be a "task list",
  // as that row comes before "level".
  for (const Known& k : kFiles) {
    if (file.find(k.key) != std::string::npos) {
      label.step = k.step;
      break;
    }
  }
  return label;
}

}  // namespace vekexp
