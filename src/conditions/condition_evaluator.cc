/*
 * Decides whether a list of conditions holds, either straight from records or from a JSON
 * document. A document is first parsed into records, or into a fixed result when none is usable.
 * Each record's handler then writes its result into the record, and handlers come back here for
 * the comparison itself. The results are joined by a plain AND, or written as digits into the
 * combining text, which a two-stack evaluator reduces to 0 or 1.
 */
#include "conditions/condition_evaluator.h"

#include <memory>
#include <string>

#include "conditions/cond_base_handler.h"
#include "conditions/condition_reader.h"
#include "net/json_reply.h"
#include "platform/text.h"
#include "support/file_versions.h"

namespace tolvid {
namespace {

// Entries of the operator stack; kOpen marks where a group starts, so that ")" knows how far back
// to reduce.
enum class Op : uint8_t { kAnd, kOr, kOpen };

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Pops two values and pushes the operator's result; a leftover "(" gives 0.
void Apply(Op op, std::vector<int32_t>* values) {
  // Both reads need a non-empty stack; PopAndApply checks for two values before calling.
  const int32_t a = values->back();
  values->pop_back();
  const int32_t b = values->back();
  values->pop_back();
  int32_t result = 0;
  if (op == Op::kAnd) result = (a != 0 && b != 0) ? 1 : 0;
  if (op == Op::kOr) result = (a != 0 || b != 0) ? 1 : 0;
  values->push_back(result);
}

void PopAndApply(std::vector<Op>* ops, std::vector<int32_t>* values) {
  const Op op = ops->back();
  ops->pop_back();
  if (values->size() >= 2) Apply(op, values);
}

// Every "cid<n>" not followed by a further digit replaced by `result`.
void ReplaceReference(std::u16string* text, int32_t cid, int32_t result) {
  // For cid 1 with result 0, "cid1&&cid12" becomes "0&&cid12": the second hit is followed by the
  // digit 2 and is copied as it stands.
  const std::u16string name = u"cid" + platform::ToWide(cid);
  const std::u16string value = platform::ToWide(result);
  std::u16string out;
  size_t i = 0;
  while (i < text->size()) {
    const size_t hit = text->find(name, i);
    if (hit == std::u16string::npos) break;
    const size_t after = hit + name.size();
    if (after < text->size() && IsDigit((*text)[after])) {
      out.append(*text, i, after - i);
    } else {
      out.append(*text, i, hit - i);
      out += value;
    }
    i = after;
  }
  // Each hit moves i past a non-empty name, so 0 here means no hit and the text stays unchanged.
  if (i == 0) return;
  out.append(*text, i, std::u16string::npos);
  *text = std::move(out);
}

// `c` is the sign of actual against expected: negative when actual is the smaller.
bool Compare(int c, std::u16string_view op, bool double_equal_allowed) {
  if (op == u"<") return c < 0;
  if (op == u"<=") return c <= 0;
  if (op == u">") return c > 0;
  if (op == u">=") return c >= 0;
  if (op == u"=") return c == 0;
  if (op == u"==") return double_equal_allowed && c == 0;
  if (op == u"!=") return c != 0;
  return false;
}

}  // namespace

int32_t EvaluateConditions(std::vector<ConditionRecord>* list, std::u16string_view conditionsor,
                           std::u16string_view product_key) {
  int32_t result = 1;
  for (ConditionRecord& record : *list) {
    if (record.type >= 2 && record.type <= 11) {
      if (std::unique_ptr<CCondBaseHandler> handler = CreateConditionHandler(record.type)) {
        record.result = handler->Check(record, product_key);
      }
    }
    // The loop does not stop at the first 0, because the expression may need the results of later
    // records.
    if (record.result == 0) result = 0;
  }
  if (list->size() < 2 || conditionsor.empty()) return result;
  std::u16string expression(conditionsor);
  // Of two records with the same cid, the first in the list replaces the references.
  for (const ConditionRecord& record : *list) {
    ReplaceReference(&expression, record.cid, record.result);
  }
  return EvaluateExpression(expression);
}

// Operators wait on their stack until a ")" or the end of the text. In "(0&&1)||1" the ")" reduces
// the group to 0 and the end then applies the OR, giving 1; without the parentheses the OR would
// run first and the result would be 0.
int32_t EvaluateExpression(std::u16string_view text) {
  std::vector<Op> ops;
  std::vector<int32_t> values;
  bool operator_seen = false;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c == u'&' || c == u'|') {
      if (i + 1 < text.size() && text[i + 1] == c) {
        ops.push_back(c == u'&' ? Op::kAnd : Op::kOr);
        operator_seen = true;
        i += 2;
      } else {
        ++i;  // a single "&" or "|" is skipped
      }
      continue;
    }
    if (c == u'(') {
      ops.push_back(Op::kOpen);
    } else if (c == u')') {
      while (!ops.empty() && ops.back() != Op::kOpen) PopAndApply(&ops, &values);
      // A ")" without its "(" makes the whole expression false: a malformed
      // combination must not let an item through that its conditions might
      // not allow.
      if (ops.empty()) return 0;
      ops.pop_back();
    } else if (c == u'0' || c == u'1') {
      values.push_back(c - u'0');
    } else {
      return 0;
    }
    ++i;
  }
  while (!ops.empty()) PopAndApply(&ops, &values);
  // Adjacent digits are separate values: "11&&1" still holds two values after its one operator and
  // gives 0.
  return operator_seen && values.size() == 1 && values.back() == 1 ? 1 : 0;
}

int32_t EvaluateConditionText(std::string_view utf8) {
  return EvaluateParsedCondition(ParseConditionText(utf8));
}

ParsedConditionText ParseConditionText(std::string_view utf8) {
  ParsedConditionText parsed;
  Json::Value root;
  if (!ParseJson(utf8, &root)) return parsed;
  if (!root.isObject()) {
    parsed.fixed_result = 0;
    return parsed;
  }
  ReadString(Member(root, "conditionsor"), &parsed.conditionsor);
  if (const Json::Value* conditions = Member(root, "conditions")) {
    if (conditions->isNull() || conditions->isArray()) {
      for (const Json::Value& element : *conditions) {
        // A null element passes this test but reads as type 0, so ReadCondition turns it down and
        // it adds no record.
        if (!element.isObject() && !element.isNull()) continue;
        ConditionRecord record;
        if (ReadCondition(element, 0, &record)) parsed.records.push_back(std::move(record));
      }
    }
  }
  // When every element is dropped, fixed_result keeps its default 1, whatever conditionsor says.
  parsed.fixed = parsed.records.empty();
  return parsed;
}

int32_t EvaluateParsedCondition(const ParsedConditionText& parsed) {
  if (parsed.fixed) return parsed.fixed_result;
  // EvaluateConditions writes results into its records, so it works on a copy.
  std::vector<ConditionRecord> records = parsed.records;
  return EvaluateConditions(&records, parsed.conditionsor, u"tolv");
}

int32_t CompareInt(int32_t expected, std::u16string_view op, int32_t actual) {
  // Comparing instead of subtracting avoids overflow for operands far apart, such as INT32_MIN and
  // 1.
  const int c = actual < expected ? -1 : (actual > expected ? 1 : 0);
  return Compare(c, op, true) ? 1 : 0;
}

int32_t CompareVersion(std::u16string_view expected_text, std::u16string_view op,
                       uint32_t actual_high, uint32_t actual_low) {
  const VersionPair expected = ParseVersionPair(expected_text);
  const VersionPair actual{actual_high, actual_low};
  const int c = actual < expected ? -1 : (actual > expected ? 1 : 0);
  return Compare(c, op, false) ? 1 : 0;
}

}  // namespace tolvid
