/*
 * Recursive-descent parser that turns one text into a flat table of nodes linked by index. Parse
 * resets the state, makes node 0 the root and lets Value fill it; Value calls itself for children
 * and String, Number or Literal for the leaves, all moving the shared cursor `pos_`. Keys and
 * texts are views into the input or into `decoded_`, so neither may change while nodes are in use.
 * A false from any step ends the whole parse.
 */
#include "catalogue/embedded_json.h"

namespace tolvid {
namespace {

// The root has depth 0, so a value 64 levels down is read and one at 65 fails; this bounds the
// recursion of Value.
constexpr int kMaxDepth = 64;
constexpr size_t kMaxNumberDigits = 15;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool CEmbeddedJson::Parse(std::string_view text) {
  in_ = text;
  pos_ = 0;
  nodes_.clear();
  decoded_.clear();
  // Decoded strings are never longer than the text.
  decoded_.reserve(text.size());
  // The root must exist before Value(0, 0) writes into it.
  nodes_.emplace_back();
  Spaces();
  // Spaces after the root are skipped, then the cursor must stand at the end: `{} x` fails.
  const bool ok = Value(0, 0) && (Spaces(), pos_ == in_.size());
  // Drops the half-built tree, so root() gives null after a failure.
  if (!ok) nodes_.clear();
  return ok;
}

const CEmbeddedJson::Node* CEmbeddedJson::Member(const Node* object, std::string_view key) const {
  if (object == nullptr || object->kind != Kind::kObject) return nullptr;
  const Node* found = nullptr;
  for (const Node* child = Child(object); child != nullptr; child = Next(child)) {
    if (child->key == key) found = child;
  }
  return found;
}

void CEmbeddedJson::Spaces() {
  while (pos_ < in_.size()) {
    const char c = in_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

bool CEmbeddedJson::Literal(std::string_view word) {
  // Callers have checked that `pos_` is inside the text, so substr does not throw; near the end it
  // returns fewer characters, which compare unequal.
  if (in_.substr(pos_, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

bool CEmbeddedJson::String(std::string_view* out) {
  // At the opening quote.
  ++pos_;
  const size_t start = pos_;
  bool escaped = false;
  while (pos_ < in_.size()) {
    const unsigned char c = static_cast<unsigned char>(in_[pos_]);
    if (c == '"') break;
    if (c < 0x20) return false;
    if (c == '\\') {
      escaped = true;
      // Steps over the escaped character, so `\"` does not end the string. A backslash at the very
      // end moves `pos_` past the size, hence the `>=` test after the loop.
      ++pos_;
    }
    ++pos_;
  }
  if (pos_ >= in_.size()) return false;
  const std::string_view raw = in_.substr(start, pos_ - start);
  ++pos_;  // closing quote
  if (!escaped) {
    *out = raw;
    return true;
  }
  const size_t begin = decoded_.size();
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\\') {
      // The index stays in range: the scan above took a character after each backslash, so `raw`
      // cannot end in a lone one.
      switch (raw[++i]) {
        case '"':
          c = '"';
          break;
        case '\\':
          c = '\\';
          break;
        case '/':
          c = '/';
          break;
        case 'b':
          c = '\b';
          break;
        case 'f':
          c = '\f';
          break;
        case 'n':
          c = '\n';
          break;
        case 'r':
          c = '\r';
          break;
        case 't':
          c = '\t';
          break;
        default:
          return false;  // "\u" and bad escapes: left to the JSON library
      }
    }
    decoded_.push_back(c);
  }
  *out = std::string_view(decoded_).substr(begin);
  return true;
}

bool CEmbeddedJson::Number(std::string_view* out) {
  const size_t start = pos_;
  if (pos_ < in_.size() && in_[pos_] == '-') ++pos_;
  size_t digits = 0;
  // A leading zero stands alone: for `01` the cursor stops at `1`, which the check of the
  // following character then rejects.
  if (pos_ < in_.size() && in_[pos_] == '0') {
    ++pos_;
    ++digits;
  } else {
    while (pos_ < in_.size() && IsDigit(in_[pos_])) {
      ++pos_;
      ++digits;
    }
  }
  if (digits == 0) return false;
  if (pos_ < in_.size() && in_[pos_] == '.') {
    ++pos_;
    size_t fraction = 0;
    while (pos_ < in_.size() && IsDigit(in_[pos_])) {
      ++pos_;
      ++fraction;
    }
    if (fraction == 0) return false;
    digits += fraction;
  }
  // Digits on both sides of the point count together, a leading zero included: `0.25` has 3.
  if (digits > kMaxNumberDigits) return false;
  // A number runs into the next token only where JSON allows it.
  if (pos_ < in_.size()) {
    const char c = in_[pos_];
    // Exponents end here too: `1e5` stops at `e`.
    if (c != ',' && c != '}' && c != ']' && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      return false;
    }
  }
  *out = in_.substr(start, pos_ - start);
  return true;
}

bool CEmbeddedJson::Value(uint32_t index, int depth) {
  if (pos_ >= in_.size() || depth > kMaxDepth) return false;
  const char c = in_[pos_];
  // nodes_ may grow below; write through the index, never a reference.
  switch (c) {
    case '{':
    case '[': {
      const bool object = c == '{';
      nodes_[index].kind = object ? Kind::kObject : Kind::kArray;
      ++pos_;
      Spaces();
      if (pos_ < in_.size() && in_[pos_] == (object ? '}' : ']')) {
        ++pos_;
        return true;
      }
      uint32_t last = kNone;
      for (;;) {
        const uint32_t child = static_cast<uint32_t>(nodes_.size());
        nodes_.emplace_back();
        // The first child hangs on the parent and each later one on its previous sibling, which
        // keeps the order of the text.
        if (last == kNone) {
          nodes_[index].first = child;
        } else {
          nodes_[last].next = child;
        }
        last = child;
        if (object) {
          // Also reached after a comma, so `{"a":1,}` fails on the brace.
          if (pos_ >= in_.size() || in_[pos_] != '"') return false;
          std::string_view key;
          if (!String(&key)) return false;
          nodes_[child].key = key;
          Spaces();
          if (pos_ >= in_.size() || in_[pos_] != ':') return false;
          ++pos_;
          Spaces();
        }
        if (!Value(child, depth + 1)) return false;
        Spaces();
        if (pos_ >= in_.size()) return false;
        if (in_[pos_] == ',') {
          ++pos_;
          Spaces();
          continue;
        }
        if (in_[pos_] != (object ? '}' : ']')) return false;
        ++pos_;
        return true;
      }
    }
    case '"': {
      std::string_view text;
      if (!String(&text)) return false;
      nodes_[index].kind = Kind::kString;
      nodes_[index].text = text;
      return true;
    }
    case 't':
      // The kind may be set before the word is checked, since a mismatch makes Parse clear the
      // table.
      nodes_[index].kind = Kind::kTrue;
      return Literal("true");
    case 'f':
      nodes_[index].kind = Kind::kFalse;
      return Literal("false");
    case 'n':
      nodes_[index].kind = Kind::kNull;
      return Literal("null");
    default: {
      std::string_view text;
      if (!Number(&text)) return false;
      nodes_[index].kind = Kind::kNumber;
      nodes_[index].text = text;
      return true;
    }
  }
}

}  // namespace tolvid
