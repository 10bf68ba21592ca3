#include "deploy_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "platform/text.h"

namespace member_service {
namespace {

constexpr size_t kMaxFileBytes = 1 << 20;
const char* const kServices[] = {"exp", "task", "priv", "track", "profile"};
const char* const kHostNames[] = {"exp",   "priv",   "task",       "track", "profile",
                                  "popup", "static", "static_alt", "score", "passport"};

// The blanks that the library's ini reader trims around names and values.
constexpr char kBlanks[] = " \t\r\v\f";

// The longest value the library reads from the file; longer ones are cut.
constexpr size_t kMaxValueChars = 511;

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// A value wrapped in one matching pair of quotes loses them, as in the library.
std::string Unquote(std::string value) {
  if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  if (value.size() > kMaxValueChars) value.resize(kMaxValueChars);
  return value;
}

// The value as written to the file, so that reading it back gives `value`:
// quoted when it has blanks at an end or is itself quoted.
std::string Quoted(const std::string& value) {
  const bool quoted = value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
  const auto blank = [](char c) {
    return std::string_view(kBlanks).find(c) != std::string_view::npos;
  };
  if (quoted || (!value.empty() && (blank(value.front()) || blank(value.back())))) {
    return '"' + value + '"';
  }
  return value;
}

// The file text as UTF-8: a UTF-8 byte-order mark is dropped and a UTF-16LE
// file (with its mark) is converted, as the library's reader decodes them. An
// unpaired surrogate becomes U+FFFD; an odd last byte is dropped.
std::string DecodeFileText(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
    return std::string(bytes.substr(3));
  if (bytes.size() < 2 || bytes.substr(0, 2) != "\xFF\xFE") return std::string(bytes);
  std::u16string units((bytes.size() - 2) / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                     (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
  }
  return platform::Utf16ToUtf8(units);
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
  // Read as the library reads the same file: only a line that starts with ";"
  // is a comment (a ";" inside a value is part of it), "[name]" opens a
  // section and a line without the "]" is ignored, names compare ignoring
  // case, only the first section of a name and the first key of a name in it
  // count, and a quoted value loses its quotes.
  decltype(product_keys_) products;
  std::map<std::string, std::string> keys, login;
  std::set<std::string> seen_sections;
  std::map<std::string, std::string>* current = nullptr;
  std::string section;
  std::istringstream lines{DecodeFileText(text)};
  std::string line;
  while (std::getline(lines, line)) {
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      if (close == std::string::npos) continue;
      section = platform::AsciiLower(Trim(line.substr(1, close - 1)));
      current = nullptr;
      if (!seen_sections.insert(section).second) continue;
      if (section.rfind("keys.", 0) == 0 && section.size() > 5) {
        current = &products[section.substr(5)];
      } else if (section == "keys") {
        current = &keys;
      } else if (section == "login") {
        current = &login;
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || current == nullptr) continue;
    current->emplace(platform::AsciiLower(Trim(line.substr(0, eq))),
                     Unquote(Trim(line.substr(eq + 1))));
  }
  // Product keys are matched case-sensitively elsewhere, but ini sections are
  // not: the section name is taken as written in lower case, as the
  // application table's keys are.
  product_keys_ = std::move(products);
  score_key_ = keys["score"];
  popup_key_ = keys["popup"];
  login_appkey_ = login["appkey"];
  login_channel_secret_ = login["channel_secret"];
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
    for (const auto& [service, key] : keys) out << service << '=' << Quoted(key) << '\n';
  }
  out << "\n[keys]\nscore=" << Quoted(score_key_) << "\npopup=" << Quoted(popup_key_) << '\n';
  out << "\n[login]\nappkey=" << Quoted(login_appkey_)
      << "\nchannel_secret=" << Quoted(login_channel_secret_) << '\n';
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
