// What a request in the member service's log stands for in a member's life:
// the method or file asked for and the step of the library it belongs to.
// Only the method, the path and the status are read from an entry: never a
// parameter, header or cookie.
#pragma once

#include <json/value.h>

#include <string>

namespace vekexp {

struct ServiceRequestLabel {
  std::string request;   // "Exp.getUserExp" or "GET /zucexp/tolv/2.0/ver.js"
  std::string step;      // "user experience"
  bool control = false;  // the service's own control endpoint
};

ServiceRequestLabel LabelServiceRequest(const Json::Value& entry);

}  // namespace vekexp
