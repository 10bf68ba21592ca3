#include "deploy_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

namespace member_service {
namespace {

constexpr size_t kMaxFileBytes = 1 << 20;
const char* const kServices[] = {"exp", "task", "priv", "track", "profile"};
const char* const kHostNames[] = {"exp",   "priv",   "task",       "track", "profile",
                                  "popup", "static", "static_alt", "score", "passport"};

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string RandomText(std::mt19937_64& rng, const char* alphabet, size_t size) {
  const std::string letters(alphabet);
  std::uniform_int_distribution<size_t> pick(0, letters.size() - 1);
  std::string out;
  for (size_t i = 0; i < size; ++i) out.push_back(letters[pick(rng)]);
  return out;
}

}  // namespace

bool CDeploySettings::Load(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::string text;
  char chunk[1 << 14];
  while (text.size() <= kMaxFileBytes && in) {
    in.read(chunk, sizeof(chunk));
    text.append(chunk, static_cast<size_t>(in.gcount()));
  }
  return Parse(text, error);
}

bool CDeploySettings::Parse(std::string_view text, std::string* error) {
  if (text.size() > kMaxFileBytes) {
    *error = "settings file too large";
    return false;
  }
  decltype(product_keys_) products;
  std::string score, popup, appkey, secret;
  std::string section;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    const size_t comment = line.find(';');
    if (comment != std::string::npos) line.resize(comment);
    line = Trim(line);
    if (line.empty()) continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      section =
          Lower(Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Lower(Trim(line.substr(0, eq)));
    const std::string value = Trim(line.substr(eq + 1));
    if (section.rfind("keys.", 0) == 0 && section.size() > 5) {
      products[section.substr(5)][key] = value;
    } else if (section == "keys") {
      if (key == "score") score = value;
      if (key == "popup") popup = value;
    } else if (section == "login") {
      if (key == "appkey") appkey = value;
      if (key == "channel_secret") secret = value;
    }
  }
  // Product keys are matched case-sensitively elsewhere, but ini sections are
  // not: the section name is taken as written in lower case, as the
  // application table's keys are.
  product_keys_ = std::move(products);
  score_key_ = score;
  popup_key_ = popup;
  login_appkey_ = appkey;
  login_channel_secret_ = secret;
  return true;
}

void CDeploySettings::GenerateKeys() {
  std::random_device device;
  std::mt19937_64 rng((static_cast<uint64_t>(device()) << 32) ^ device());
  const char* hex = "0123456789abcdef";
  const char* upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  product_keys_.clear();
  for (const char* product : {"tolv", "pel"}) {
    for (const char* service : kServices)
      product_keys_[product][service] = RandomText(rng, hex, 32);
  }
  score_key_ = RandomText(rng, upper, 8) + "-" + RandomText(rng, upper, 4) + "-" +
               RandomText(rng, upper, 4) + "-" + RandomText(rng, upper, 4) + "-" +
               RandomText(rng, upper, 12);
  popup_key_ = RandomText(rng, hex, 32);
  login_appkey_ = RandomText(rng, "abcdefghijklmnopqrstuvwxyz0123456789", 8);
  login_channel_secret_ = RandomText(rng, "abcdefghijklmnopqrstuvwxyz0123456789", 9);
}

std::string CDeploySettings::Serialize(int port) const {
  std::ostringstream out;
  const std::string host = "127.0.0.1:" + std::to_string(port);
  out << "; Written by member-service: every host is the local member service.\n[hosts]\n";
  for (const char* name : kHostNames) out << name << '=' << host << '\n';
  for (const auto& [product, keys] : product_keys_) {
    out << "\n[keys." << product << "]\n";
    for (const auto& [service, key] : keys) out << service << '=' << key << '\n';
  }
  out << "\n[keys]\nscore=" << score_key_ << "\npopup=" << popup_key_ << '\n';
  out << "\n[login]\nappkey=" << login_appkey_ << "\nchannel_secret=" << login_channel_secret_
      << '\n';
  return out.str();
}

bool CDeploySettings::Write(const std::string& path, int port, std::string* error) const {
  const std::string text = Serialize(port);
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot write " + temp;
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

bool CDeploySettings::ServiceKey(const std::string& product, const std::string& service,
                                 std::string* key) const {
  const auto row = product_keys_.find(product);
  if (row == product_keys_.end()) return false;
  const auto cell = row->second.find(service);
  if (cell == row->second.end()) return false;
  *key = cell->second;
  return true;
}

bool CDeploySettings::HasProduct(const std::string& product) const {
  return product_keys_.count(product) != 0;
}

std::vector<std::string> CDeploySettings::Products() const {
  std::vector<std::string> out;
  for (const auto& entry : product_keys_) out.push_back(entry.first);
  return out;
}

}  // namespace member_service
