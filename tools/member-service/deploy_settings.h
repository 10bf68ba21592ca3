// The deployment-settings file shared with the library: hosts, the signing
// key of each service per product key, the score and popup keys and the login
// settings. Ini text read exactly as the library reads the same file: names
// are case-insensitive, a line that starts with ";" is a comment, the first
// section and the first key of a name count, a value in matching quotes loses
// them, and a UTF-8 or UTF-16LE byte-order mark is honoured.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace member_service {

class CDeploySettings {
 public:
  // Reads `path`. On failure returns false with `error` set; what was read
  // before the failure is discarded. Files over 1 MiB are refused.
  bool Load(const std::string& path, std::string* error);

  // Reads the settings from the file text `text`, as Load does; texts over
  // 1 MiB are refused.
  bool Parse(std::string_view text, std::string* error);

  // Fills every key with fresh random values of the required forms (32
  // lower-case hexadecimal digits per service cell and for popup, the 36-
  // character score key, the login app key and channel secret) for the
  // product keys "tolv" and "pel".
  void GenerateKeys();

  // Writes the settings with every host pointing at 127.0.0.1:`port`; false
  // with `error` set when the file cannot be written. The file is created with
  // mode 0600, since it holds keys.
  bool Write(const std::string& path, int port, std::string* error) const;

  // The file text that Write writes.
  std::string Serialize(int port) const;

  // The signing key of `service` (exp, task, priv, track, profile) for
  // `product`; false when the product key has no section or no such key.
  bool ServiceKey(const std::string& product, const std::string& service, std::string* key) const;

  // Whether `product` has a key section.
  bool HasProduct(const std::string& product) const;

  // The product keys that have a key section, in sorted order.
  std::vector<std::string> Products() const;

  // The score key; empty when not configured.
  const std::string& score_key() const { return score_key_; }
  // The popup key; empty when not configured.
  const std::string& popup_key() const { return popup_key_; }

 private:
  // product key -> (service, lower-cased -> key)
  std::map<std::string, std::map<std::string, std::string>> product_keys_;
  std::string score_key_;
  std::string popup_key_;
  std::string login_appkey_;
  std::string login_channel_secret_;
};

}  // namespace member_service
