/*
 * Writes events to standard output as text or as one compact JSON object each, and failures to
 * standard error; in JSON mode Error sends the failure through Event first and then prints its
 * stderr lines as well.
 */
#include "console.h"

#include <json/writer.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace vekexp {
namespace {

const char* ToneColour(Tone tone) {
  switch (tone) {
    case Tone::kGood:
      return "\033[32m";
    case Tone::kBad:
      return "\033[31m";
    case Tone::kStep:
      return "\033[36m";
    case Tone::kHeading:
      return "\033[1m";
    case Tone::kPlain:
      break;
  }
  return "";
}

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

}  // namespace

Console Console::ForStdout(bool json) { return Console(json, !json && isatty(STDOUT_FILENO)); }

void Console::Event(const std::string& kind, Json::Value fields, const std::string& text,
                    Tone tone) const {
  if (json_) {
    if (kind.empty()) return;  // a heading of the text form only
    // The "event" key needs an object to sit in, so another kind of value is replaced by an empty
    // one; fields is a copy, so the caller's value is untouched.
    if (!fields.isObject()) fields = Json::Value(Json::objectValue);
    fields["event"] = kind;
    std::printf("%s\n", CompactJson(fields).c_str());
  } else if (!text.empty()) {
    const char* colour = colour_ ? ToneColour(tone) : "";
    std::printf("%s%s%s\n", colour, text.c_str(), colour_ && *colour ? "\033[0m" : "");
  }
  // Flushed per event, so a reader on a pipe sees the line at once.
  std::fflush(stdout);
}

void Console::Error(const std::string& what, const std::string& fix) const {
  if (json_) {
    Json::Value fields(Json::objectValue);
    fields["what"] = what;
    fields["fix"] = fix;
    Event("error", fields, "");
  }
  std::fprintf(stderr, "vekexp: %s\n", what.c_str());
  if (!fix.empty()) std::fprintf(stderr, "  fix: %s\n", fix.c_str());
}

std::string Printable(const std::string& text) {
  std::string out;
  // Without the cast a UTF-8 byte such as 0xC3 would be negative where char is signed, and so be
  // replaced too.
  for (const char c : text) out.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
  return out;
}

}  // namespace vekexp
