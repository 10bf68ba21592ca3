// A small strict reader of the JSON texts embedded in catalogue records
// ("extends_client", a "json" target's url). It takes a subset of what the
// JSON library's reader takes, with the same meaning: RFC 8259 values without
// comments, trailing commas, "\u" escapes, control bytes inside strings,
// exponents or numbers of more than 15 digits, nested at most 64 levels below
// the top. A text outside that subset fails here and goes to the JSON library
// instead, so every text is read exactly as the library would read it; the
// subset only skips building the library's value tree for the common texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvid {

class CEmbeddedJson {
 public:
  enum class Kind : uint8_t { kNull, kFalse, kTrue, kNumber, kString, kArray, kObject };

  struct Node {
    Kind kind = Kind::kNull;
    // Member name in an object (escapes decoded), else empty.
    std::string_view key;
    // A string's bytes (escapes decoded); a number's text.
    std::string_view text;
    // First child and next sibling (indexes into the node table), or kNone.
    uint32_t first = kNone;
    uint32_t next = kNone;
  };
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  CEmbeddedJson() = default;
  CEmbeddedJson(const CEmbeddedJson&) = delete;
  CEmbeddedJson& operator=(const CEmbeddedJson&) = delete;

  // Parses the whole text; false when it is not in the subset (the views
  // then point at nothing). The text must outlive the views.
  bool Parse(std::string_view text);

  // The root value; valid after a successful Parse.
  const Node* root() const { return nodes_.empty() ? nullptr : &nodes_[0]; }

  // The member `key` of an object node (the last one of a repeated name, as
  // the JSON library keeps it), or null.
  const Node* Member(const Node* object, std::string_view key) const;

  // The children of an array or object node, in order.
  const Node* Child(const Node* node) const { return At(node->first); }
  const Node* Next(const Node* node) const { return At(node->next); }

 private:
  const Node* At(uint32_t index) const { return index == kNone ? nullptr : &nodes_[index]; }
  bool Value(uint32_t index, int depth);
  bool String(std::string_view* out);
  bool Number(std::string_view* out);
  bool Literal(std::string_view word);
  void Spaces();

  std::string_view in_;
  size_t pos_ = 0;
  std::vector<Node> nodes_;
  // Decoded strings with escapes; reserved up front so views stay valid.
  std::string decoded_;
};

}  // namespace tolvid
