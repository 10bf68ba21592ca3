// Combining expressions (no precedence, exactly as written), the integer and
// version comparisons, how a list's results combine with and without an
// expression, and the condition reader's kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conditions/condition_evaluator.h"
#include "conditions/condition_reader.h"
#include "net/json_reply.h"
#include "platform/text.h"

namespace tolvid {
namespace {

TEST(EvaluateExpression, Table) {
  struct Case {
    const char16_t* text;
    int32_t result;
  } cases[] = {
      {u"0&&1||1", 0},  // 0 AND (1 OR 1)
      {u"(0&&1)||1", 1},
      {u"1||0&&0", 1},  // 1 OR (0 AND 0)
      {u"1&&1", 1},
      {u"1&&0", 0},
      {u"0||0", 0},
      {u"1 || 0", 0},  // white space
      {u"1||x", 0},
      {u"1", 0},  // no operator
      {u"(1)", 0},
      {u"", 0},
      {u"1&0||1", 0},   // a single "&" is skipped: two values
                        // remain
      {u"1|||0", 1},    // "||" then a skipped "|"
      {u"1||0)", 0},    // unmatched ")"
      {u")1||1", 0},    // unmatched ")" first
      {u"1||(1", 0},    // a leftover "(" applied to two values gives 0
      {u"((1||0)", 1},  // a leftover "(" with one value left is dropped
      {u"(1||0", 1},
      {u"1||1||1&&0", 1},
      {u"1&&1&&", 1},  // an operator without values is
                       // dropped
      {u"0||11", 0},   // two values remain
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EvaluateExpression(c.text), c.result) << platform::Utf16ToUtf8(c.text);
  }
}

TEST(CompareInt, Operators) {
  struct Case {
    int32_t expected;
    const char16_t* op;
    int32_t actual;
    int32_t result;
  } cases[] = {
      {3, u">=", 3, 1}, {3, u">=", 2, 0}, {3, u">", 4, 1}, {3, u"<", 2, 1},
      {3, u"<=", 4, 0}, {2, u"==", 2, 1}, {2, u"=", 2, 1}, {2, u"!=", 2, 0},
      {2, u"!=", 0, 1}, {2, u"=>", 2, 0}, {2, u"", 2, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareInt(c.expected, c.op, c.actual), c.result);
}

TEST(CompareVersion, LexicographicOnHighThenLow) {
  constexpr uint32_t kHigh = (1u << 16) | 2u;  // 1.2
  constexpr uint32_t kLow = (3u << 16) | 10u;  // 3.10
  struct Case {
    const char16_t* expected;
    const char16_t* op;
    int32_t result;
  } cases[] = {
      {u"1.2.3.10", u"=", 1},   {u"1.2.3.10", u"==", 0},    {u"1.2.3.9", u">", 1},
      {u"1.2.3.11", u">=", 0},  {u"1.3.0.0", u"<", 1},      {u"1.2.3.10", u"!=", 0},
      {u"0.9.99.99", u">=", 1}, {u"65537.2.3.10", u"=", 1},  // parts cut to 16 bits
      {u"1.2", u">", 1},        {u"1.2.3.10", u"~", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersion(c.expected, c.op, kHigh, kLow), c.result);
  }
}

// Records of a type without a handler keep the result they hold, which
// lets these cases set the results directly.
std::vector<ConditionRecord> Results(std::vector<std::pair<int32_t, int32_t>> cid_results) {
  std::vector<ConditionRecord> list;
  for (auto [cid, result] : cid_results) {
    ConditionRecord r;
    r.cid = cid;
    r.type = 4;
    r.result = result;
    list.push_back(r);
  }
  return list;
}

TEST(EvaluateConditions, ExpressionOrAllMustHold) {
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> results;
    const char16_t* conditionsor;
    int32_t combined;
  } cases[] = {
      {{{1, 1}, {2, 0}}, u"", 0},
      {{{1, 1}, {2, 0}}, u"cid1||cid2", 1},
      {{{1, 1}, {2, 0}}, u"cid1 || cid2", 0},
      {{{1, 1}, {2, 0}}, u"cid1&&cid2", 0},
      {{{1, 0}}, u"cid1||cid2", 0},  // one record: the expression is ignored
      {{{1, 1}}, u"cid1&&cid2", 1},
      {{}, u"cid1&&cid2", 1},
      // "cid1" inside "cid12" is not a reference to cid 1.
      {{{1, 0}, {12, 1}}, u"cid12||cid1", 1},
      {{{1, 1}, {12, 0}}, u"cid12&&cid1", 0},
      // A reference to no record stays text and fails the expression.
      {{{1, 1}, {2, 1}}, u"cid1&&cid3", 0},
      {{{1, 0}, {2, 1}, {3, 1}}, u"(cid1&&cid2)||cid3", 1},
  };
  for (Case& c : cases) {
    std::vector<ConditionRecord> list = Results(c.results);
    EXPECT_EQ(EvaluateConditions(&list, c.conditionsor, u"tolv"), c.combined);
  }
}

TEST(EvaluateConditions, TypeWithoutHandlerKeepsResultZeroFromTheReader) {
  Json::Value object;
  ASSERT_TRUE(ParseJson(R"({"cid":1,"type":8,"level":"","op":">="})", &object));
  std::vector<ConditionRecord> list(1);
  ASSERT_EQ(ReadCondition(object, 0, &list[0]), 1);
  list[0].type = 9;  // no handler for 9
  EXPECT_EQ(EvaluateConditions(&list, u"", u"tolv"), 0);
}

TEST(ReadCondition, KindsPerType) {
  struct Case {
    const char* json;
    int32_t accepted;
    int32_t cid, type;
    const char16_t* path;
    const char16_t* filename;
    const char16_t* op;
    const char16_t* value;
  } cases[] = {
      {R"({"cid":"2","type":"2","filename":"a.so","fver":"1.0.0.1","path":"fixed|/x","op":">="})",
       1, 2, 2, u"fixed|/x", u"a.so", u">=", u"1.0.0.1"},
      {R"({"cid":1.9,"type":2,"filename":5,"fver":null,"path":{},"op":[]})", 1, 1, 2, u"", u"", u"",
       u""},
      {R"({"type":3,"fver":"2.0.0.0","op":"<","filename":"ignored"})", 1, 0, 3, u"", u"", u"<",
       u"2.0.0.0"},
      {R"({"type":8,"level":7,"op":">="})", 1, 0, 8, u"", u"", u">=", u"7"},
      {R"({"type":8,"level":true})", 1, 0, 8, u"", u"", u"", u"1"},
      {R"({"type":8,"level":-2.5})", 1, 0, 8, u"", u"", u"", u"-2"},
      {R"({"type":8,"level":[3]})", 1, 0, 8, u"", u"", u"", u""},
      {R"({"type":10,"val":"2","op":"=="})", 1, 0, 10, u"", u"77", u"==", u"2"},
      {R"({"type":11,"val":4294967296})", 1, 0, 11, u"", u"", u"", u"4294967296"},
      {R"({"type":4,"op":">"})", 0, 0, 4, u"", u"", u"", u""},
      {R"({"cid":1,"type":4294967298})", 0, 1, 0, u"", u"", u"", u""},  // out of range: 0
      {R"({"cid":1,"type":"99999999999"})", 0, 1, 2147483647, u"", u"", u"", u""},
      {R"(null)", 0, 0, 0, u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    Json::Value object;
    ASSERT_TRUE(ParseJson(c.json, &object)) << c.json;
    ConditionRecord r;
    r.result = 5;
    EXPECT_EQ(ReadCondition(object, 77, &r), c.accepted) << c.json;
    EXPECT_EQ(r.cid, c.cid) << c.json;
    EXPECT_EQ(r.type, c.type) << c.json;
    EXPECT_EQ(r.path, c.path) << c.json;
    EXPECT_EQ(r.filename, c.filename) << c.json;
    EXPECT_EQ(r.op, c.op) << c.json;
    EXPECT_EQ(r.value, c.value) << c.json;
    EXPECT_EQ(r.result, 0) << c.json;
  }
}

TEST(EvaluateConditionText, DocumentKinds) {
  struct Case {
    const char* text;
    int32_t result;
  } cases[] = {
      {"not json", 1},
      {"[1]", 0},
      {"\"x\"", 0},
      {"{}", 1},
      {R"({"conditions":[{"type":4}]})", 1},  // nothing usable
      {R"({"conditions":{"type":8}})", 1},
      // A level condition against no loaded property store: level 0.
      {R"({"conditions":[{"cid":1,"type":8,"level":"1","op":">="}]})", 0},
      {R"({"conditions":[{"cid":1,"type":8,"level":"0","op":">="}]})", 1},
      {R"({"conditions":[{"cid":1,"type":8,"level":"1","op":">="},)"
       R"({"cid":2,"type":8,"level":"0","op":"="}],"conditionsor":"cid1||cid2"})",
       1},
      {R"({"conditions":[{"cid":1,"type":8,"level":"1","op":">="},)"
       R"({"cid":2,"type":8,"level":"0","op":"="}],"conditionsor":7})",
       0},
  };
  for (const Case& c : cases) EXPECT_EQ(EvaluateConditionText(c.text), c.result) << c.text;
}

}  // namespace
}  // namespace tolvid
