// Where every command writes what happens: one line per event, coloured when
// standard output is a terminal, plain otherwise, or one JSON object per line
// (--json). Never given a key, secret or cookie value: callers pass only what
// may be shown.
#pragma once

#include <json/value.h>

#include <string>

namespace vekexp {

enum class Tone { kPlain, kGood, kBad, kStep, kHeading };

class Console {
 public:
  // json: one JSON object per event; otherwise text, coloured when colour.
  Console(bool json, bool colour) : json_(json), colour_(colour) {}

  // The console of a command: JSON when asked, colour when stdout is a tty.
  static Console ForStdout(bool json);

  bool json() const { return json_; }

  // One event: in JSON mode `fields` with "event": kind (nothing when kind
  // is empty: a heading of the text form); in text mode `text` in the tone's
  // colour (nothing when text is empty).
  void Event(const std::string& kind, Json::Value fields, const std::string& text,
             Tone tone = Tone::kPlain) const;

  // A failure and how to fix it: the "error" event, or two lines on stderr.
  void Error(const std::string& what, const std::string& fix) const;

 private:
  bool json_;
  bool colour_;
};

// A text cut to printable form (control characters become '?').
std::string Printable(const std::string& text);

}  // namespace vekexp
