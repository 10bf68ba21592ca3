// A small client for the member-service tests: HTTP over libcurl and an
// independent implementation of the request signature, so that the service's
// own signing code is checked against a second one.
#pragma once

#include <json/json.h>

#include <string>
#include <utility>
#include <vector>

#include "member_service_runner.h"

namespace mstest {

struct HttpReply {
  int curl_code = 0;  // 0 when a reply arrived
  long status = 0;
  std::string body;
  Json::Value json;  // parsed body (null when it is not JSON)
  bool is_json = false;
};

// GET `url`; `cookie` empty sends no Cookie header.
HttpReply Get(const std::string& url, const std::string& cookie = std::string());
// POST of an urlencoded `body`.
HttpReply Post(const std::string& url, const std::string& body,
               const std::string& cookie = std::string());

// Parses JSON text; false when it does not parse.
bool ParseJsonText(const std::string& text, Json::Value* out);

// MD5 hex of `text`.
std::string Md5Hex(const std::string& text);
// The signature: tokens at "&", each percent-decoded, sorted, joined, key
// appended, MD5 as lower-case hex.
std::string Sign(const std::string& text, const std::string& key);

// One key of the settings file (`section` and `key` as written there).
std::string IniValue(const std::string& path, const std::string& section, const std::string& key);

// The demo user of the service.
struct User {
  std::string zid = "100000001";
  std::string cookie = "Q=demo-q-100000001; T=demo-t-100000001";
  std::string q = "demo-q-100000001";
  std::string t = "demo-t-100000001";
};

// Builds signed member-service requests for one running service.
class Caller {
 public:
  Caller(const vektest::MemberServiceRunner& runner, User user, std::string app = "tolv");

  // The query of `method` with `params` (name, raw value) after the common
  // parameters, signed; `extra` is appended after the guid.
  std::string Query(const std::string& method,
                    const std::vector<std::pair<std::string, std::string>>& params,
                    const std::string& extra = std::string()) const;
  // GET of the signed request at "/index.php?" (or "/?" for Publish.*).
  HttpReply Call(const std::string& method,
                 const std::vector<std::pair<std::string, std::string>>& params = {},
                 const std::string& extra = std::string()) const;
  // The key of `service` for this app.
  std::string Key(const std::string& service) const;
  const User& user() const { return user_; }
  std::string base() const { return base_; }

 private:
  std::string base_;
  std::string config_;
  User user_;
  std::string app_;
};

}  // namespace mstest
