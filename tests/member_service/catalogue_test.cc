// The static catalogue: a full round from the version file to the lists of
// that edition, the single-item files, and the folder form of a catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "service_fixture.h"

namespace mstest {
namespace {

// Gets catalogue files of the product key "tolv" from the fixture's running service.
class CatalogueTest : public ServiceTest {
 protected:
  // A wrong status is recorded as a failure but does not stop the test, so the caller still gets
  // whatever JSON was parsed.
  Json::Value Fetch(const std::string& file, long status = 200) const {
    HttpReply reply = Get(Url("/zucexp/tolv/2.0/" + file));
    EXPECT_EQ(reply.status, status) << file;
    return reply.json;
  }
};

// The lists hold some numbers as JSON text, so both forms are accepted: "3" and 3 both give 3.
int IntOf(const Json::Value& v) { return v.isString() ? std::stoi(v.asString()) : v.asInt(); }

TEST_F(CatalogueTest, VersionFileNamesTheEditionsOfTheLists) {
  const Json::Value ver = Fetch("ver.js");
  ASSERT_TRUE(ver["task"].isString());
  // The edition in ver.js is part of the list's file name and is repeated as md5 inside the list,
  // which ties the two files together.
  const Json::Value tasks = Fetch("task-" + ver["task"].asString() + ".js");
  EXPECT_EQ(tasks["md5"], ver["task"]);
  ASSERT_EQ(tasks["data"].size(), 40u);
  std::set<int> ids;
  std::set<std::string> actions;
  std::set<int> condition_types;
  bool text_number = false, exprank = false, extends = false, conditionsor = false;
  for (const Json::Value& task : tasks["data"]) {
    ids.insert(IntOf(task["taskid"]));
    // These flags gather over the whole list: each needs just one task with that trait, so the
    // generated data is shown to cover the variants.
    text_number |= task["display"].isString();
    exprank |= task.isMember("exprank");
    extends |= task.isMember("extends_client");
    conditionsor |= task.isMember("conditionsor");
    for (const Json::Value& c : task["conditions"]) condition_types.insert(IntOf(c["type"]));
    if (task["target"].asString() == "json" || task["target"].asString() == "JSON") {
      Json::Value url;
      // The url of such a task is itself JSON in a string and needs a second parse; one that does
      // not parse adds no action.
      if (ParseJsonText(task["url"].asString(), &url) && url["target"].isString()) {
        std::string name = url["target"].asString();
        // The cast matters because tolower is undefined for negative char values.
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        actions.insert(name);
      }
    }
  }
  // A set is sorted, so its ends are the smallest and largest id: 40 tasks from 1001 end at 1040.
  EXPECT_EQ(*ids.begin(), 1001);
  EXPECT_EQ(*ids.rbegin(), 1040);
  EXPECT_TRUE(text_number && exprank && extends && conditionsor);
  EXPECT_EQ(condition_types, (std::set<int>{2, 3, 4, 8, 10, 11}));
  for (const char* action : {"instsoft", "vekpriv", "open_url", "open_wnd_url", "exe"}) {
    // In a set, a count of 1 means the action occurs at least once in the list, not exactly once.
    EXPECT_EQ(actions.count(action), 1u) << action;
  }

  const Json::Value privileges = Fetch("privilege-" + ver["privilege"].asString() + ".js");
  EXPECT_EQ(privileges["md5"], ver["privilege"]);
  ASSERT_EQ(privileges["data"].size(), 12u);
  bool show_cond = false;
  for (const Json::Value& p : privileges["data"]) {
    Json::Value ext;
    // The extended conditions are also JSON inside a string, and here every privilege must parse.
    ASSERT_TRUE(ParseJsonText(p["conditions_ext"].asString(), &ext));
    show_cond |= ext["show_Cond"].isObject();
  }
  EXPECT_TRUE(show_cond);
  const Json::Value messages = Fetch("message.js");
  EXPECT_EQ(messages["md5"], ver["message"]);
  EXPECT_EQ(messages["data"].size(), 10u);
  EXPECT_EQ(Fetch("level.js")["data"].size(), 20u);
  EXPECT_TRUE(Fetch("percent.js")["data"].isArray());

  // Single items hold the same record as the list.
  const Json::Value one = Fetch("task.js_1003.js");
  ASSERT_EQ(one["data"].size(), 1u);
  // Ids start at 1001, so task 1003 is at index 1003 - 1001 = 2.
  EXPECT_EQ(one["data"][0], tasks["data"][2]);
  EXPECT_EQ(Fetch("privilege.js_5001.js")["data"][0], privileges["data"][0]);

  // The member service's version call names the same editions.
  HttpReply version = caller().Call("Publish.getVer", {{"force", "0"}});
  EXPECT_EQ(version.json["data"]["task"], ver["task"]);
  EXPECT_EQ(version.json["data"]["message"], ver["message"]);
}

// The requests vary the edition, item id, product key, path version and cookie in turn. The last
// uses a path that answers without a cookie, so the 400 comes from the cookie alone.
TEST_F(CatalogueTest, UnknownFilesAndCookiesAreRefused) {
  Fetch("task-0000.js", 404);
  Fetch("task.js_999.js", 404);
  EXPECT_EQ(Get(Url("/zucexp/nokey/2.0/ver.js")).status, 404);
  EXPECT_EQ(Get(Url("/zucexp/tolv/1.0/ver.js")).status, 404);
  EXPECT_EQ(Get(Url("/zucexp/tolv/2.0/ver.js"), User().cookie).status, 400);
}

TEST_F(CatalogueTest, FolderFormServesTheSameFiles) {
  const std::string dir = vektest::TempRoot() + "/catalogue";
  vektest::MemberServiceRunner writer;
  // This runner both writes the folder and keeps serving its generated lists, which are the
  // reference for the reader below.
  ASSERT_TRUE(writer.Start({"--tasks", "40", "--privileges", "12", "--messages", "10", "--levels",
                            "20", "--write-catalogue", dir}));
  ASSERT_TRUE(std::filesystem::exists(dir + "/tolv/tasks.json"));
  vektest::MemberServiceRunner reader;
  ASSERT_TRUE(reader.Start({"--catalogue", dir}));
  for (const char* file : {"ver.js", "level.js", "percent.js", "message.js", "task.js_1007.js"}) {
    // Raw bodies are compared, so even key order and number format must survive the trip through
    // the folder.
    EXPECT_EQ(Get(reader.base_url() + "/zucexp/pel/2.0/" + file).body,
              Get(writer.base_url() + "/zucexp/pel/2.0/" + file).body)
        << file;
  }
  // A folder with a list that is not a JSON array does not start.
  std::filesystem::create_directories(dir + "/bad");
  { std::ofstream(dir + "/bad/tasks.json") << "{\"data\":[]}"; }
  // The folder still holds the lists the reader started with, so one bad subfolder is enough to
  // stop the start.
  vektest::MemberServiceRunner broken;
  EXPECT_FALSE(broken.Start({"--catalogue", dir}));
}

}  // namespace
}  // namespace mstest
