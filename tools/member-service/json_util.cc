/*
 * Wraps the JSON library so that its exceptions do not reach callers, and reads integers and
 * checks UTF-8 by explicit rules. Each thread builds its own reader and writer once and reuses
 * them, which needs no locking.
 */
#include "json_util.h"

#include <climits>
#include <cmath>
#include <memory>
#include <sstream>

namespace member_service {

bool ParseJson(std::string_view text, Json::Value* root) {
  thread_local std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 64;
    builder["collectComments"] = false;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
  }();
  // Nesting beyond the stack limit makes the library throw, which is reported as an ordinary parse
  // failure.
  try {
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), root, &errors);
  } catch (const std::exception&) {
    return false;
  }
}

std::string WriteJson(const Json::Value& value) {
  thread_local std::unique_ptr<Json::StreamWriter> writer = [] {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
  }();
  std::ostringstream out;
  try {
    writer->write(value, &out);
  } catch (const std::exception&) {
    return "null";
  }
  return out.str();
}

int ReadInt(const Json::Value& value, int fallback, bool allow_text) {
  if (value.isBool()) return value.asBool() ? 1 : 0;
  if (value.isInt()) return value.asInt();
  if (value.isDouble()) {
    const double d = value.asDouble();
    // The fraction is cut off, so 2147483647.9 still fits while 2147483648.0 gives the fallback.
    // Casting a value out of range would be undefined.
    if (std::isfinite(d) && d > INT_MIN - 1.0 && d < INT_MAX + 1.0) return static_cast<int>(d);
    return fallback;
  }
  // Text without leading digits gives 0, not the fallback.
  if (allow_text && value.isString()) return Atoi(value.asString());
  return fallback;
}

int Atoi(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping at one above INT_MAX stops long digit runs from overflowing yet keeps "-2147483648"
    // exact; "99999999999" ends as INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  return static_cast<int>(value);
}

bool IsValidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    unsigned int cp;
    // C0 and C1 are left out because they could only start overlong forms.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (size_t k = 1; k <= extra; ++k) {
      // Tests the length before reading, so a sequence cut off at the end is rejected.
      if (i + k >= n || (s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF: E0 80 80 decodes to 0, below
    // 0x800, and ED A0 80 to D800.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace member_service
