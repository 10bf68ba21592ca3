// The catalogue readers on reply bodies: field kinds (numeric, numeric text,
// text), values out of the 32-bit range, "exprank" splitting, conditions, the
// "json" target hand-over and its order against "conditions_ext" and
// "extends_client", and what each list reader hands its store, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/catalogue_readers.h"
#include "net/json_reply.h"
#include "recording_catalogue_stores.h"

namespace tolvid {
namespace {

// Uses EXPECT because a gtest ASSERT cannot return from a function with a result. A text that does
// not parse fails the test, but the caller still goes on with whatever root holds.
Json::Value Parse(const std::string& text) {
  Json::Value root;
  EXPECT_TRUE(ParseJson(text, &root)) << text;
  return root;
}

// Reads into a fresh record, so a field the item leaves out or gets wrong shows its default.
// Passing false for read_limitday covers the caller that does not want that field read.
TaskDefinition TaskOf(const std::string& item, bool read_limitday = true) {
  TaskDefinition d;
  ReadTaskFields(Parse(item), read_limitday, &d);
  return d;
}

// Of the five fields, "exp" takes JSON numbers only, while the other four also take numeric text
// read as atoi does: "1001x" gives 1001 and " -4" gives -4.
TEST(TaskFields, NumericAndNumericTextRules) {
  struct Case {
    const char* item;
    // Expected values stand in this order in each row. The defaults are -1, 0, 0, 0 and 1, as the
    // empty object in the first row shows, so only "exp" and "limitday" can tell an untouched
    // field from one read as 0.
    int32_t exp, display, limit, dependtask, limitday;
  } cases[] = {
      {R"({})", -1, 0, 0, 0, 1},
      {R"({"exp":30,"display":"3","limit":3,"dependtask":"1001x","limitday":"3"})", 30, 3, 3, 1001,
       3},
      // A numeric text leaves a numeric-only field at its default.
      {R"({"exp":"30","display":3})", -1, 3, 0, 0, 1},
      // Reals truncate toward zero, booleans are 0 and 1, atoi skips space.
      {R"({"exp":-7.9,"display":true,"limit":" -4","limitday":false})", -7, 1, -4, 0, 0},
      // Out of the 32-bit range, or of another kind: the default stays.
      {R"({"exp":2147483648,"display":-2147483649,"limit":1e20,"dependtask":[1],"limitday":{}})",
       -1, 0, 0, 0, 1},
      {R"({"exp":2147483647,"display":-2147483648,"limit":"99999999999"})", 2147483647,
       -2147483647 - 1, 2147483647, 0, 1},
      {R"({"display":"abc","limitday":null})", -1, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    const TaskDefinition d = TaskOf(c.item);
    EXPECT_EQ(d.exp, c.exp) << c.item;
    EXPECT_EQ(d.display, c.display) << c.item;
    EXPECT_EQ(d.limit, c.limit) << c.item;
    EXPECT_EQ(d.dependtask, c.dependtask) << c.item;
    EXPECT_EQ(d.limitday, c.limitday) << c.item;
  }
  // With read_limitday false the 3 in the item is passed over and the default 1 stays.
  EXPECT_EQ(TaskOf(R"({"limitday":3})", false).limitday, 1);
}

// A number, a null and an array in "intro", "tip" and "desc" leave those texts empty; they are not
// converted, and they do not stop the fields after them from being read.
TEST(TaskFields, TextsTakeOnlyStrings) {
  const TaskDefinition d = TaskOf(
      R"({"md5":"m","cnname":"N\u00e9","intro":1,"tip":null,"desc":["x"],"getcondition":"g",)"
      R"("getdate":"d","target":"url","url":"/u","imgb":"i","conditionsor":"cid1||cid2"})");
  EXPECT_EQ(d.md5, u"m");
  // The raw literal above hands the reader a JSON escape, while this one is a C++ escape; both
  // must end as the same single UTF-16 unit.
  EXPECT_EQ(d.cnname, u"N\u00e9");
  EXPECT_EQ(d.intro, u"");
  EXPECT_EQ(d.tip, u"");
  EXPECT_EQ(d.desc, u"");
  EXPECT_EQ(d.getcondition, u"g");
  EXPECT_EQ(d.getdate, u"d");
  EXPECT_EQ(d.target, u"url");
  EXPECT_EQ(d.url, u"/u");
  EXPECT_EQ(d.imgb, u"i");
  EXPECT_EQ(d.conditionsor, u"cid1||cid2");
}

// Empty pieces are dropped wherever they stand: "5,,10" gives two pieces, and a leading or
// trailing comma adds none.
TEST(TaskFields, ExpRankSplitsAtCommas) {
  using V = std::vector<std::u16string>;
  struct Case {
    const char* item;
    // The flag tells that a non-empty string was there, not that it held pieces: ",,," gives 1
    // with an empty list, while an empty string or the number 5 gives 0. Code that reads the list
    // must not take the flag as proof of an element.
    int32_t has;
    V pieces;
  } cases[] = {
      {R"({"exprank":"5,,10"})", 1, {u"5", u"10"}},
      {R"({"exprank":",5"})", 1, {u"5"}},
      {R"({"exprank":"5,,"})", 1, {u"5"}},
      {R"({"exprank":",,,"})", 1, {}},
      {R"({"exprank":"1,2,3,4"})", 1, {u"1", u"2", u"3", u"4"}},
      {R"({"exprank":""})", 0, {}},
      {R"({"exprank":5})", 0, {}},
  };
  for (const Case& c : cases) {
    const TaskDefinition d = TaskOf(c.item);
    EXPECT_EQ(d.hasExpRank, c.has) << c.item;
    EXPECT_EQ(d.expRankList, c.pieces) << c.item;
  }
}

TEST(TaskFields, ConditionsKeepAcceptedObjectsOnly) {
  // Unknown types, numbers and strings are dropped; a null element reads as
  // an empty object (type 0, dropped); task conditions refer to id 0.
  const TaskDefinition d = TaskOf(
      R"({"conditions":[{"cid":1,"type":8,"level":3,"op":">="},{"cid":2,"type":4},7,"x",null,)"
      R"({"cid":"3","type":"10","val":2,"op":"=="}]})");
  // Of the six elements only the first and the last survive. The check is fatal because the lines
  // below index both.
  ASSERT_EQ(d.conditionList.size(), 2u);
  EXPECT_EQ(d.conditionList[0].cid, 1);
  // A type 8 condition takes its value from "level", and the JSON number 3 is stored as text. Type
  // 3 takes it from "fver", as the privilege test below shows.
  EXPECT_EQ(d.conditionList[0].value, u"3");
  EXPECT_EQ(d.conditionList[1].cid, 3);
  // Both "cid" and "type" may be numeric texts here, so "10" is accepted just as the number 10
  // would be.
  EXPECT_EQ(d.conditionList[1].type, 10);
  EXPECT_EQ(d.conditionList[1].filename, u"0");
  // An object, a null and a string in place of the array each leave the list empty, even when the
  // object would itself be a valid condition.
  for (const char* other : {R"({"conditions":{"cid":1,"type":8}})", R"({"conditions":null})",
                            R"({"conditions":"[]"})"}) {
    EXPECT_TRUE(TaskOf(other).conditionList.empty()) << other;
  }
}

TEST(TaskFields, JsonTargetHandOverRunsBeforeExtensionAndConditionsExt) {
  // The url's action sets the icon flag off; "extends_client" read after it
  // sets it on and fills the icon texts only it reads.
  const TaskDefinition d = TaskOf(
      R"({"target":"Json","url":"{\"target\":\"OPEN_URL\",\"urlparam\":\"/page\",)"
      R"(\"needshowicon\":\"0\",\"needfinishtask\":\"0\"}","conditions_ext":"raw text",)"
      R"("extends_client":"{\"needshowicon\":\"1\",\"tolviconparam\":{\"icon_prompt_tip\":\"p\"},)"
      R"(\"plugin\":\"pl\"}"})");
  // The outer target "Json" matches "json" in any case, and is then replaced by the target named
  // inside the url text, just as the url is replaced by "urlparam".
  EXPECT_EQ(d.target, u"OPEN_URL");
  EXPECT_EQ(d.url, u"/page");
  // Set to 0 by the url's action and absent from "extends_client", so it also shows that the later
  // read leaves alone what it does not name.
  EXPECT_EQ(d.client.needfinishtask, 0);
  // The two texts disagree on this flag, "0" in the url and "1" in the extension. The later read
  // wins, so swapping the two steps would give 0 here.
  EXPECT_EQ(d.client.needshowicon, 1);
  EXPECT_EQ(d.client.icon_prompt_tip, u"p");
  EXPECT_EQ(d.client.plugin, u"pl");
  // For a task "conditions_ext" is kept as it stands and need not be JSON, unlike the privilege
  // field of that name.
  EXPECT_EQ(d.client.conditionsExt, u"raw text");
  // An empty url is not handed over; a url that is not JSON stays.
  const TaskDefinition empty = TaskOf(R"({"target":"json","url":""})");
  EXPECT_EQ(empty.target, u"json");
  const TaskDefinition text = TaskOf(R"({"target":"json","url":"/plain"})");
  EXPECT_EQ(text.target, u"json");
  EXPECT_EQ(text.url, u"/plain");
}

// One item runs the parts of the privilege reader together: the hand-over of the url, the button
// settings inside "conditions_ext", and the conditions.
TEST(PrivilegeFields, JsonTargetInAnyCaseAndSettings) {
  PrivilegeDefinition d;
  ReadPrivilegeFields(
      Parse(R"({"display":"1","target":"JSON","url":"{\"target\":\"exe\",\"urlparam\":\"bin/t\"}",)"
            R"("getlimit":"once","conditions_ext":"{\"checkselfver\":\"1\",\"selfver\":\"2.0\",)"
            R"(\"start_btn\":\"Go\",\"show_Cond\":{\"conditions\":[],\"conditionsor\":\"\"}}",)"
            R"("conditions":[{"cid":1,"type":3,"fver":"1.0.0.0","op":">="}]})"),
      &d);
  EXPECT_EQ(d.display, 1);
  EXPECT_EQ(d.target, u"exe");
  EXPECT_EQ(d.url, u"bin/t");
  EXPECT_EQ(d.getlimit, u"once");
  EXPECT_EQ(d.buttons.checkselfver, 1);
  EXPECT_EQ(d.buttons.selfver, u"2.0");
  EXPECT_EQ(d.buttons.start_btn, u"Go");
  // Only the "show_Cond" object is kept from "conditions_ext", written back as compact JSON with a
  // newline at its end. A comparison with this text has to count that newline.
  EXPECT_EQ(d.client.conditionsExt, u"{\"conditions\":[],\"conditionsor\":\"\"}\n");
  ASSERT_EQ(d.conditionList.size(), 1u);
  EXPECT_EQ(d.conditionList[0].value, u"1.0.0.0");

  PrivilegeDefinition empty_url;
  ReadPrivilegeFields(Parse(R"({"target":"JSON","url":""})"), &empty_url);
  // An empty url is not handed over, so the target keeps its own spelling.
  EXPECT_EQ(empty_url.target, u"JSON");
}

// The time fields take numbers and numeric texts, and -1 must stay -1 rather than become a large
// positive value.
TEST(MessageFields, TimesAreSignExtendedAndConditionsGetTheTaskId) {
  MessageDefinition d;
  ReadMessageFields(Parse(R"({"taskid":1005,"type":"0","starttime":-1,"endtime":"2000000000",)"
                          R"("tit":"t","conditions":[{"cid":1,"type":10,"val":"2","op":"=="}],)"
                          R"("conditionsor":"cid1"})"),
                    &d);
  EXPECT_EQ(d.taskid, 1005);
  EXPECT_EQ(d.type, 0);
  EXPECT_EQ(d.starttime, -1);
  EXPECT_EQ(d.endtime, 2000000000);
  EXPECT_EQ(d.tit, u"t");
  ASSERT_EQ(d.conditionList.size(), 1u);
  // The message's own task id, 1005, is put into each condition as text, where a task's conditions
  // carry "0".
  EXPECT_EQ(d.conditionList[0].filename, u"1005");
  EXPECT_EQ(d.conditionsor, u"cid1");

  MessageDefinition defaults;
  ReadMessageFields(Parse(R"({"taskid":"7","starttime":4294967296,"conditions":null})"), &defaults);
  EXPECT_EQ(defaults.taskid, 0);  // numeric only
  // The default -1 keeps a missing type apart from a type given as "0", which reads as 0 above.
  EXPECT_EQ(defaults.type, -1);
  // 4294967296 is 2 to the power 32, outside the signed 32-bit range, so the default stays.
  EXPECT_EQ(defaults.starttime, 0);
  EXPECT_TRUE(defaults.conditionList.empty());
}

// gtest builds a new fixture for each test, so the call lists start empty and the exact
// comparisons below hold whatever order the tests run in.
class ListReplies : public ::testing::Test {
 protected:
  void SetUp() override { stores_.Install(); }
  cattest::RecordingCatalogueStores stores_;
};

TEST_F(ListReplies, TaskListClearsThenAddsInOrder) {
  EXPECT_TRUE(ReadTaskListReply(
      Parse(R"({"md5":"ed1","data":[{"taskid":1001},"skip",null,{"taskid":"1002x","exp":5}]})"),
      u"tolv"));
  using V = std::vector<std::string>;
  // The string element is skipped, but the null reads as an empty object and is added with id 0.
  // Clear and SetVersion must come before the first add, or the new tasks would be wiped.
  EXPECT_EQ(stores_.task.calls,
            (V{"Clear", "SetVersion", "AddTask 1001", "AddTask 0", "AddTask 1002"}));
  EXPECT_EQ(stores_.task.version, u"ed1");
  // Index 2 is task 1002, since the null element took index 1.
  EXPECT_EQ(stores_.task.added[2].second.exp, 5);
}

// Done is reported although nothing is stored. The readers look at "data" before touching a store,
// so a reply without a proper array neither clears the held list nor sets its version from "md5".
TEST_F(ListReplies, MissingOrWrongDataChangesNothingAndReportsDone) {
  for (const char* body :
       {R"({"md5":"x"})", R"({"md5":"x","data":{"0":{"taskid":1001}}})", R"({"data":null})"}) {
    const Json::Value root = Parse(body);
    EXPECT_TRUE(ReadTaskListReply(root, u"tolv")) << body;
    EXPECT_TRUE(ReadPrivListReply(root, u"tolv")) << body;
    EXPECT_TRUE(ReadMsgListReply(root, u"tolv")) << body;
    EXPECT_TRUE(ReadLevelListReply(root, u"tolv")) << body;
    EXPECT_TRUE(ReadPercentReply(root, u"tolv")) << body;
  }
  EXPECT_TRUE(stores_.task.calls.empty());
  EXPECT_TRUE(stores_.priv.calls.empty());
  EXPECT_TRUE(stores_.msg.calls.empty());
  EXPECT_TRUE(stores_.level.calls.empty());
  EXPECT_TRUE(stores_.section.calls.empty());
  // A product key without stores: done, nothing touched.
  EXPECT_TRUE(ReadTaskListReply(Parse(R"({"data":[{"taskid":1001}]})"), u"pel"));
  EXPECT_TRUE(stores_.task.calls.empty());
}

TEST_F(ListReplies, PrivilegeAndMessageListsDoNotClear) {
  EXPECT_TRUE(
      ReadPrivListReply(Parse(R"({"md5":7,"data":[{"pid":"5001"},null,{"pid":5002}]})"), u"tolv"));
  using V = std::vector<std::string>;
  // A null element is dropped here, unlike in the task list, and the numeric "md5" leads to no
  // SetVersion call.
  EXPECT_EQ(stores_.priv.calls, (V{"AddPriv 5001", "AddPriv 5002"}));
  EXPECT_TRUE(ReadMsgListReply(Parse(R"({"md5":"m","data":[{"id":"3"},[],{"id":1.5}]})"), u"tolv"));
  // The empty array is not an object and is dropped; the id 1.5 truncates to 1.
  EXPECT_EQ(stores_.msg.calls, (V{"SetVersion", "AddMessage 3", "AddMessage 1"}));
}

TEST_F(ListReplies, LevelsAddThenSavePercentReplacesThenSaves) {
  EXPECT_TRUE(ReadLevelListReply(
      Parse(R"({"data":[{"id":"1","exp":0,"md5":"a"},{"id":2,"exp":"10"},{"id":3,"exp":90}]})"),
      u"tolv"));
  using V = std::vector<std::string>;
  // Save comes once, after the last level, so the saved list is complete.
  EXPECT_EQ(stores_.level.calls, (V{"AddLevel 1", "AddLevel 2", "AddLevel 3", "Save"}));
  EXPECT_EQ(stores_.level.added[0].second.md5, u"a");
  EXPECT_EQ(stores_.level.added[1].second.exp, 0);  // numeric only
  EXPECT_EQ(stores_.level.added[2].second.exp, 90);

  EXPECT_TRUE(ReadPercentReply(
      Parse(R"({"data":[{"low":0,"high":"100","count":10},5,{"low":"100","high":1000}]})"),
      u"tolv"));
  // Old sections are cleared first because sections are replaced as a whole; the element 5 is
  // skipped without ending the loop.
  EXPECT_EQ(stores_.section.calls, (V{"ClearSections", "AddSection", "AddSection", "Save"}));
  ASSERT_EQ(stores_.section.sections.size(), 2u);
  EXPECT_EQ(stores_.section.sections[0].high, 100);
  EXPECT_EQ(stores_.section.sections[0].count, 10);
  EXPECT_EQ(stores_.section.sections[1].low, 100);
  // The second section has no "count", so it gets 0 and not the 10 of the one before it.
  EXPECT_EQ(stores_.section.sections[1].count, 0);
}

TEST_F(ListReplies, VersionFileReplacesTheWholeRecord) {
  EXPECT_TRUE(ReadVersionReply(Parse(R"({"task":"t1","privilege":2,"message":"m1"})"), u"tolv"));
  EXPECT_EQ(stores_.ver.versions.task, u"t1");
  // A version written as a number is not taken: the field is empty while its neighbours are
  // filled.
  EXPECT_EQ(stores_.ver.versions.privilege, u"");
  EXPECT_EQ(stores_.ver.versions.message, u"m1");
}

// The rows share one store, so their order matters: the second is "already held" only because the
// first added 1500.
TEST_F(ListReplies, SingleTaskRules) {
  struct Case {
    const char* body;
    int32_t item_id;
    // The reader's return value. It is false when the array is empty or its first element is no
    // object, even if a matching task follows; it is true when nothing was added because the id is
    // held, differs from the one asked for, or "data" is no array.
    bool reported;
    bool added;
  } cases[] = {
      {R"({"data":[{"taskid":1500,"limitday":3}]})", 1500, true, true},
      {R"({"data":[{"taskid":1500}]})", 1500, true, false},  // already held
      {R"({"data":[{"taskid":1501}]})", 1502, true, false},  // not the item asked for
      {R"({"data":[]})", 1503, false, false},
      {R"({"data":[5,{"taskid":1503}]})", 1503, false, false},
      {R"({"data":{"taskid":1503}})", 1503, true, false},
  };
  // Running total of expected adds, compared after each row so that an unwanted add is pinned to
  // the reply that caused it.
  size_t added = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(ReadOneTaskReply(Parse(c.body), u"tolv", c.item_id), c.reported) << c.body;
    if (c.added) ++added;
    EXPECT_EQ(stores_.task.added.size(), added) << c.body;
  }
  EXPECT_EQ(stores_.task.added[0].second.limitday, 1);  // not read for one task
}

TEST_F(ListReplies, SinglePrivilegeBelow1000IsIgnoredEntirely) {
  // Id 999 matches the item asked for, yet the reader returns false and makes no store call; 1000
  // is the lowest id it handles.
  EXPECT_FALSE(ReadOnePrivReply(Parse(R"({"data":[{"pid":999}]})"), u"tolv", 999));
  EXPECT_TRUE(stores_.priv.calls.empty());
  EXPECT_TRUE(ReadOnePrivReply(Parse(R"({"data":[{"pid":"5001"}]})"), u"tolv", 5001));
  // The same reply again: the privilege is held by now, so the result is still true but the count
  // stays at one.
  EXPECT_TRUE(ReadOnePrivReply(Parse(R"({"data":[{"pid":"5001"}]})"), u"tolv", 5001));
  EXPECT_EQ(stores_.priv.added.size(), 1u);
}

}  // namespace
}  // namespace tolvid
