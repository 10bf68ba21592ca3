#include "net/json_reply.h"

#include <json/reader.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/text.h"

namespace tolvid {
namespace {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

int32_t ClampToInt32(int64_t v) {
  if (v < kInt32Min) return static_cast<int32_t>(kInt32Min);
  if (v > kInt32Max) return static_cast<int32_t>(kInt32Max);
  return static_cast<int32_t>(v);
}

const Json::CharReaderBuilder& ReaderBuilder() {
  static const Json::CharReaderBuilder* builder = [] {
    auto* b = new Json::CharReaderBuilder();
    (*b)["collectComments"] = false;
    // As the classic reader: whatever follows a complete root value (a
    // newline, a ";", the tail of a script) is ignored. The reader stops at
    // the first token after the root, so the tail costs nothing to skip.
    (*b)["failIfExtra"] = false;
    (*b)["stackLimit"] = kMaxReplyDepth;
    return b;
  }();
  return *builder;
}

// Readers are made from the builder's settings once and reused: a reader
// keeps no state from one parse to the next, and making one copies the
// settings. One spare reader waits in the slot; a thread that finds it empty
// makes its own, and a reader that finds the slot taken is freed.
std::atomic<Json::CharReader*> g_spare_reader{nullptr};

std::unique_ptr<Json::CharReader> TakeReader() {
  std::unique_ptr<Json::CharReader> reader(g_spare_reader.exchange(nullptr));
  if (reader == nullptr) reader.reset(ReaderBuilder().newCharReader());
  return reader;
}

void ReturnReader(std::unique_ptr<Json::CharReader> reader) {
  Json::CharReader* empty = nullptr;
  if (g_spare_reader.compare_exchange_strong(empty, reader.get())) reader.release();
}

}  // namespace

bool ParseJson(std::string_view body, Json::Value* root) {
  try {
    std::unique_ptr<Json::CharReader> reader = TakeReader();
    Json::Value parsed;
    // No error text is asked for: only whether the body parsed matters.
    bool ok = reader->parse(body.data(), body.data() + body.size(), &parsed, nullptr);
    ReturnReader(std::move(reader));
    if (!ok) return false;
    *root = std::move(parsed);
    return true;
  } catch (const std::exception&) {
    // Json::Exception (nesting past the stack limit) or allocation failure;
    // the reader that threw is not reused.
    return false;
  }
}

const Json::Value* Member(const Json::Value& value, std::string_view name) {
  if (!value.isObject()) return nullptr;
  return value.find(name.data(), name.data() + name.size());
}

int32_t AtoiClamped(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kInt32Max + 1) {
      value = kInt32Max + 1;  // saturated; further digits change nothing
    }
  }
  return ClampToInt32(negative ? -value : value);
}

int32_t ReadErrno(const Json::Value& root) {
  const Json::Value* value = Member(root, "errno");
  if (value == nullptr) return 0;
  switch (value->type()) {
    case Json::intValue:
      return ClampToInt32(value->asInt64());
    case Json::uintValue: {
      uint64_t u = value->asUInt64();
      return u > static_cast<uint64_t>(kInt32Max) ? static_cast<int32_t>(kInt32Max)
                                                  : static_cast<int32_t>(u);
    }
    case Json::realValue: {
      double d = std::trunc(value->asDouble());
      if (d == 0.0) {
        // A fraction such as 0.5 truncates to 0, which is no error.
        return 0;
      }
      if (d <= static_cast<double>(kInt32Min)) return static_cast<int32_t>(kInt32Min);
      if (d >= static_cast<double>(kInt32Max)) return static_cast<int32_t>(kInt32Max);
      return static_cast<int32_t>(d);
    }
    case Json::booleanValue:
      return value->asBool() ? 1 : 0;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (!value->getString(&begin, &end) || begin == nullptr) return 0;
      return AtoiClamped(std::string_view(begin, static_cast<size_t>(end - begin)));
    }
    default:
      return 0;
  }
}

bool ReadNumeric(const Json::Value* value, int32_t* out) {
  if (value == nullptr) return false;
  int64_t v = 0;
  switch (value->type()) {
    case Json::intValue:
      v = value->asInt64();
      break;
    case Json::uintValue: {
      uint64_t u = value->asUInt64();
      if (u > static_cast<uint64_t>(kInt32Max)) return false;
      v = static_cast<int64_t>(u);
      break;
    }
    case Json::realValue: {
      double d = std::trunc(value->asDouble());
      if (!(d >= static_cast<double>(kInt32Min) && d <= static_cast<double>(kInt32Max))) {
        return false;
      }
      v = static_cast<int64_t>(d);
      break;
    }
    case Json::booleanValue:
      v = value->asBool() ? 1 : 0;
      break;
    default:
      return false;
  }
  if (v < kInt32Min || v > kInt32Max) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool ReadSignedInt(const Json::Value* value, int32_t* out) {
  if (value == nullptr || value->type() != Json::intValue) return false;
  int64_t v = value->asInt64();
  if (v < kInt32Min || v > kInt32Max) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool ReadString(const Json::Value* value, std::u16string* out) {
  if (value == nullptr || value->type() != Json::stringValue) return false;
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value->getString(&begin, &end) || begin == nullptr) {
    out->clear();
    return true;
  }
  std::string_view text(begin, static_cast<size_t>(end - begin));
  text = text.substr(0, text.find('\0'));
  *out = platform::Utf8ToUtf16(text);
  return true;
}

}  // namespace tolvid
