// Fuzzes the ini reader and writer with arbitrary file contents (any mix of
// CR, LF and CR LF breaks): reads must not fail hard, a write that succeeds
// must read back, and it must leave another key's value as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_scratch.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace {

// A short name taken from the input, so names that occur in it get tried.
std::u16string NameFrom(const uint8_t* data, size_t size, size_t at) {
  if (size == 0) return u"k";
  const size_t start = data[at % size] % size;
  const size_t length = 1 + data[(at + 1) % size] % 6;
  std::string name;
  for (size_t i = start; i < size && name.size() < length; ++i) name.push_back(char(data[i]));
  return platform::Utf8ToUtf16(name);
}

std::u16string Trimmed(std::u16string_view s) {
  const auto blank = [](char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::u16string(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = vekfuzz::ScratchDir() + "/fuzz.ini";
  vekfuzz::PutFile(path, data, size);
  const std::u16string file = platform::Utf8ToUtf16(path);
  const std::u16string section = NameFrom(data, size, 0);
  const std::u16string key = NameFrom(data, size, 2);
  const std::u16string other_section = NameFrom(data, size, 4);
  const std::u16string other_key = NameFrom(data, size, 6);
  platform::GetPrivateProfileString(section, key, u"def", 64, file);
  platform::GetPrivateProfileInt(section, key, 7, file);
  const std::u16string other_before =
      platform::GetPrivateProfileString(other_section, other_key, u"def", 64, file);
  if (platform::WritePrivateProfileString(section, key, u"fuzzed value", file)) {
    if (platform::GetPrivateProfileString(section, key, u"", 64, file) != u"fuzzed value") {
      __builtin_trap();
    }
    // Names compare as the writer trims and folds them.
    const bool same = platform::EqualsNoCase(Trimmed(section), Trimmed(other_section)) &&
                      platform::EqualsNoCase(Trimmed(key), Trimmed(other_key));
    if (!same && platform::GetPrivateProfileString(other_section, other_key, u"def", 64, file) !=
                     other_before) {
      __builtin_trap();
    }
  }
  return 0;
}
