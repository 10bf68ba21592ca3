// Evaluation of condition lists, combining expressions and condition
// documents, and the comparisons the handlers use. Runs on whatever thread
// publishes or updates a store; the handlers take only the daily status
// stores' locks, one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conditions/condition_record.h"

namespace tolvid {

// Checks every record with the handler of its type, storing each result in
// the record (a type without a handler keeps its previous result), and
// combines them: with fewer than two records or an empty `conditionsor` all
// must hold; otherwise each "cid<n>" of the expression not followed by a
// further digit is replaced by the result of the record whose cid is n (in
// list order) and the expression decides. Returns 0 or 1.
int32_t EvaluateConditions(std::vector<ConditionRecord>* list, std::u16string_view conditionsor,
                           std::u16string_view product_key);

// A combining expression of "0", "1", "&&", "||" and parentheses, with no
// precedence: operators apply from the last one written to the first, so
// 0&&1||1 is 0 AND (1 OR 1). Any other character (white space included)
// makes it 0, as does an expression without "&&" or "||", and a ")" without
// its "(". Returns 1 only when exactly one value, 1, remains.
int32_t EvaluateExpression(std::u16string_view text);

// A condition document (a JSON object with "conditions" and
// "conditionsor") given as UTF-8 text, evaluated for the product key
// "tolv": 1 when the text does not parse or holds no usable condition, 0
// when it parses to something other than an object, else the combined
// result.
int32_t EvaluateConditionText(std::string_view utf8);

// A condition document read once so that it can be evaluated many times.
struct ParsedConditionText {
  // Set when the result does not depend on any record: `fixed_result`.
  bool fixed = true;
  int32_t fixed_result = 1;
  std::u16string conditionsor;
  std::vector<ConditionRecord> records;
};

// Reads a condition document as EvaluateConditionText does, without
// evaluating its records.
ParsedConditionText ParseConditionText(std::string_view utf8);

// The result EvaluateConditionText gives for the text `parsed` was read
// from; each evaluation starts from the records as read, so `parsed` is
// left unchanged and may be shared.
int32_t EvaluateParsedCondition(const ParsedConditionText& parsed);

// Whether `actual op expected` holds, op one of "<", "<=", ">", ">=", "=" or
// "==" (equal), "!=". Any other op gives 0.
int32_t CompareInt(int32_t expected, std::u16string_view op, int32_t actual);

// Whether the version (actual_high, actual_low) op the version text
// "a.b.c.d" holds, compared as (a*65536+b, c*65536+d) pairs with each part
// cut to 16 bits; op one of "<", "<=", ">", ">=", "=", "!=". Any other op,
// "==" included, gives 0.
int32_t CompareVersion(std::u16string_view expected_text, std::u16string_view op,
                       uint32_t actual_high, uint32_t actual_low);

}  // namespace tolvid
