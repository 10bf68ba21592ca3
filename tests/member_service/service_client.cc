/*
 * Sends HTTP requests through libcurl and computes the MD5 signature that a request carries.
 * Caller::Call builds a query, signs it with a key read from the settings file and passes the URL
 * to Get. Get and Post both end in Perform, which returns the transport result, status and body,
 * plus the JSON if it parses. The settings file is read again on each key lookup, and each request
 * uses its own curl handle.
 */
#include "service_client.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace mstest {
namespace {

// libcurl may deliver one body in several pieces, so each is appended. Returning anything but the
// size offered makes libcurl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// A null `post` means GET; a pointer to an empty string still sends a POST.
HttpReply Perform(const std::string& url, const std::string* post, const std::string& cookie) {
  HttpReply reply;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    reply.curl_code = -1;
    return reply;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_slist* headers = nullptr;
  if (!cookie.empty()) headers = curl_slist_append(headers, ("Cookie: " + cookie).c_str());
  if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (post != nullptr) {
    // The size must be set before CURLOPT_COPYPOSTFIELDS, which copies that many bytes; without it
    // libcurl would stop at the first NUL.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, post->c_str());
  }
  reply.curl_code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  // curl_code is tested first, so a transfer that broke off leaves json null even if part of a
  // body arrived.
  reply.is_json =
      reply.curl_code == 0 &&
      reader->parse(reply.body.data(), reply.body.data() + reply.body.size(), &reply.json, &errors);
  return reply;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Works left to right: "%41z+9" gives "Az+9", with "+" kept. Malformed escapes have their own
// rules: "%Zb" becomes "%zb", "%4x" stays as it is, and an escape cut short by the end, such as
// "%" or "%4", is dropped.
std::string Decode(const std::string& token) {
  std::string out;
  size_t i = 0;
  while (i < token.size()) {
    if (token[i] != '%') {
      out += token[i++];
    } else if (i + 1 == token.size()) {
      break;
    } else if (Hex(token[i + 1]) < 0) {
      out += '%';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(token[i + 1])));
      i += 2;
    } else if (i + 2 == token.size()) {
      break;
    } else if (Hex(token[i + 2]) < 0) {
      out += token.substr(i, 3);
      i += 3;
    } else {
      out += static_cast<char>(Hex(token[i + 1]) * 16 + Hex(token[i + 2]));
      i += 3;
    }
  }
  return out;
}

}  // namespace

HttpReply Get(const std::string& url, const std::string& cookie) {
  return Perform(url, nullptr, cookie);
}

HttpReply Post(const std::string& url, const std::string& body, const std::string& cookie) {
  return Perform(url, &body, cookie);
}

bool ParseJsonText(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), out, &errors);
}

std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// Splitting comes before decoding, so an escaped "%26" stays inside its token as "&". Sorting
// comes after it, so the decoded bytes set the order and the order of the parameters does not
// matter. A leading "&" gives an empty token, which adds nothing.
std::string Sign(const std::string& text, const std::string& key) {
  std::vector<std::string> tokens;
  size_t start = 0;
  for (;;) {
    const size_t amp = text.find('&', start);
    tokens.push_back(Decode(text.substr(start, amp == std::string::npos ? amp : amp - start)));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  std::sort(tokens.begin(), tokens.end());
  std::string joined;
  for (const std::string& token : tokens) joined += token;
  return Md5Hex(joined + key);
}

// Returns the first match, comparing names exactly and keeping everything after "=", spaces
// included. A missing file, section or key gives an empty string.
std::string IniValue(const std::string& path, const std::string& section, const std::string& key) {
  std::ifstream in(path);
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      current = line.substr(1, line.find(']') - 1);
    } else if (current == section && line.rfind(key + "=", 0) == 0) {
      return line.substr(key.size() + 1);
    }
  }
  return std::string();
}

Caller::Caller(const vektest::MemberServiceRunner& runner, User user, std::string app)
    : base_(runner.base_url()),
      config_(runner.deploy_config()),
      user_(std::move(user)),
      app_(std::move(app)) {}

// The popup key is shared by all apps under [keys]; other services have one per app, as in
// [keys.tolv].
std::string Caller::Key(const std::string& service) const {
  if (service == "popup") return IniValue(config_, "keys", "popup");
  return IniValue(config_, "keys." + app_, service);
}

std::string Caller::Query(const std::string& method,
                          const std::vector<std::pair<std::string, std::string>>& params,
                          const std::string& extra) const {
  // "Privilege.getUserPrivileges" gives "privilege", then "priv", and so the appkey
  // "tolv_priv_client" for app tolv.
  std::string service = method.substr(0, method.find('.'));
  std::transform(service.begin(), service.end(), service.begin(), ::tolower);
  if (service == "privilege") service = "priv";
  if (service == "publish") service = "popup";
  const std::string appkey =
      service == "popup" ? std::string("tolv_popup_client") : app_ + "_" + service + "_client";
  std::string query = "method=" + method + "&zid=" + user_.zid + "&app=" + app_ +
                      "&appkey=" + appkey + "&rand=12345&ver=1.0.0.1&mid=machine1";
  for (const auto& [name, value] : params) query += "&" + name + "=" + value;
  // The signature covers the query up to here, so `params` must already be in it, while `extra`
  // stays unsigned.
  query += "&guid=" + Sign(query, Key(service));
  return query + extra;
}

HttpReply Caller::Call(const std::string& method,
                       const std::vector<std::pair<std::string, std::string>>& params,
                       const std::string& extra) const {
  const std::string path = method.rfind("Publish.", 0) == 0 ? "/?" : "/index.php?";
  return Get(base_ + path + Query(method, params, extra), user_.cookie);
}

}  // namespace mstest
