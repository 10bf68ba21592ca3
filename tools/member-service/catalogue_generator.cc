/*
 * Builds the catalogue's JSON records from nothing but the loop index, the sizes and the product
 * name, so no clock or random source can change the output. Generate runs one loop per record
 * kind, and remainders of the index by different divisors pick the variants, so that options meet
 * in varied combinations. Helpers fill the shared parts: icons, downloads, targets and conditions.
 * Nested structures such as an action or the button settings are first written to JSON text and
 * stored as a string member. Fingerprint must come last in a record, because its digest covers the
 * members present at that moment.
 */
#include "catalogue_generator.h"

#include "json_util.h"
#include "request_signer.h"

namespace member_service {
namespace {

// A value written as a JSON number on even indexes and as numeric text on odd.
Json::Value NumberOrText(int value, int index) {
  // The remainder is that of the record index, not of the value, so 1001 at index 0 is a number
  // and 1002 at index 1 is the text "1002".
  if (index % 2 == 0) return Json::Value(value);
  return Json::Value(std::to_string(value));
}

// Every record carries the fingerprint of its own definition.
void Fingerprint(Json::Value* record) {
  // An earlier md5 is taken out first so that the digest never covers itself; running this twice
  // on an unchanged record gives the same result.
  record->removeMember("md5");
  const auto digest = Md5(WriteJson(*record));
  (*record)["md5"] = ToHex(digest.data(), digest.size());
}

// Picture and index cycle separately: i = 9 gives index "1" with finish_4.png and unfinish_4.png.
// The index is text here whatever the parity of i.
Json::Value IconParams(int i) {
  Json::Value icon(Json::objectValue);
  icon["index"] = std::to_string(i % 8);
  icon["finishicon"] = "icons/finish_" + std::to_string(i % 5) + ".png";
  icon["unfinishicon"] = "icons/unfinish_" + std::to_string(i % 5) + ".png";
  icon["finishtip"] = "Done";
  icon["unfinishtip"] = "Not done yet";
  icon["icon_prompt_tip"] = "Click to continue";
  icon["priv_exe_path"] = "bin/helper";
  return icon;
}

// The product name, check path and description share i % 9 and so describe one product: i = 10
// gives "Product 1", plugins/p1 and "Installs product 1". Only updateid is distinct for each i.
Json::Value DownloadParams(int i) {
  Json::Value down(Json::objectValue);
  down["silent"] = (i % 2 == 0) ? "1" : "0";
  down["updateid"] = "upd" + std::to_string(i);
  down["sectionid"] = "sec" + std::to_string(i % 7);
  down["productname"] = "Product " + std::to_string(i % 9);
  down["from"] = "member";
  down["updatetype"] = "full";
  down["exearg"] = "/S";
  down["checkpath"] = "Vektolv|plugins/p" + std::to_string(i % 9);
  down["InstallDesc"] = "Installs product " + std::to_string(i % 9);
  return down;
}

// The "url" JSON text of a "json" target, cycling through the five actions and
// two texts that name no known action.
std::string ActionUrl(int i) {
  Json::Value url(Json::objectValue);
  // AddTarget passes a quarter of the record index, so seven successive "json" records, such as
  // privileges 0, 4, 8 up to 24, visit each case once.
  switch (i % 7) {
    case 0:
      url["target"] = "instsoft";
      url["commdownparam"] = DownloadParams(i);
      url["needrunexe"] = "1";
      url["runexeparam"] = "--after-install";
      break;
    case 1:
      url["target"] = "Vekpriv";
      // These flags switch together: within this case i = 1 and 8 set them to "0" and i = 15 sets
      // them to "1". The needs written below are "1" in either case.
      for (const char* flag : {"needshowunactive", "needVekAccount", "needgetpriv", "neednotifywnd",
                               "needdownright", "needusertaskid", "needVekuserinfo",
                               "needcommuserinfo", "needactive", "needinstallrun"}) {
        url[flag] = (i % 3 == 0) ? "1" : "0";
      }
      url["needinstallsoft"] = "1";
      url["commdownparam"] = DownloadParams(i);
      url["needcheckver"] = "1";
      url["checkverparam"]["ver"] = "1.0.0." + std::to_string(i % 10);
      url["needrunexe"] = "1";
      url["runexeparam"] = "--priv";
      url["needshowicon"] = "1";
      url["tolviconparam"] = IconParams(i);
      break;
    case 2:
      // Both spellings turn up because successive visits to this case are seven apart and so
      // alternate in parity: i = 2 gives upper case, i = 9 lower case.
      url["target"] = (i % 2 == 0) ? "OPEN_URL" : "open_url";
      url["urlparam"] = "/member/page/" + std::to_string(i);
      url["needfinishtask"] = "0";
      url["needfinishtogetprofile"] = "1";
      url["finishparam"] = "finished=1";
      url["unfinishparam"] = "finished=0";
      url["needshowicon"] = "1";
      url["tolviconparam"] = IconParams(i);
      break;
    case 3:
      url["target"] = "open_wnd_url";
      url["urlparam"] = "/member/window/" + std::to_string(i);
      url["finishparam"] = "f";
      url["unfinishparam"] = "u";
      url["wndwidth"] = "640";
      url["wndheight"] = "480";
      url["title"] = "Member window";
      url["needfinishtask"] = "1";
      url["needshowicon"] = "0";
      break;
    case 4:
      url["target"] = "exe";
      url["urlparam"] = "bin/tool" + std::to_string(i % 4);
      url["needfinishtask"] = "1";
      url["needfinishtogetprofile"] = "0";
      url["finishparam"] = "--done";
      url["unfinishparam"] = "--todo";
      url["needshowicon"] = "1";
      url["tolviconparam"] = IconParams(i);
      break;
    case 5:
      url["target"] = "no_such_action";
      url["urlparam"] = "/ignored";
      break;
    default:
      url["urlparam"] = "/no/target";
      break;
  }
  return WriteJson(url);
}

std::string ExtendsClient(int i) {
  Json::Value ext(Json::objectValue);
  ext["plugin"] = "plugin" + std::to_string(i % 6);
  ext["plugin_subpath"] = "sub/" + std::to_string(i % 3);
  // Tasks come here only with an odd index (3, 7, 11) and so carry "2"; privileges 2, 7 and 12
  // produce both values.
  ext["needshowicon"] = (i % 2 == 0) ? "1" : "2";
  ext["tolviconparam"] = IconParams(i);
  ext["family"] = "family" + std::to_string(i % 4);
  ext["ext"] = "x" + std::to_string(i);
  return WriteJson(ext);
}

// One condition of each type in turn, and an unknown type the reader drops.
Json::Value Condition(int cid, int kind, int i) {
  Json::Value c(Json::objectValue);
  c["cid"] = NumberOrText(cid, i);
  switch (kind % 6) {
    case 0:
      c["type"] = 2;
      c["filename"] = "VekUData.so";
      c["fver"] = "1.0.0.0";
      c["path"] = (i % 2 == 0) ? "Vektolv|" : "fixed|/opt/vektolv";
      c["op"] = ">=";
      break;
    case 1:
      c["type"] = "3";
      c["fver"] = "1.0.0.1";
      c["op"] = (i % 2 == 0) ? ">=" : "!=";
      break;
    case 2:
      c["type"] = 8;
      c["level"] = NumberOrText(i % 5, i);
      c["op"] = ">=";
      break;
    case 3:
      c["type"] = 10;
      // An even i gives the JSON number 0 and an odd i the text "2", so value and notation change
      // together.
      c["val"] = NumberOrText((i % 2) * 2, i);
      c["op"] = "==";
      break;
    case 4:
      c["type"] = 11;
      c["val"] = 1;
      c["op"] = "=";
      break;
    default:
      c["type"] = 4;
      c["op"] = ">";
      break;
  }
  return c;
}

// Sets the conditions array even when it is empty, and adds an expression only when both cid1 and
// cid2 exist for it to name.
void AddConditions(Json::Value* record, int i) {
  Json::Value list(Json::arrayValue);
  const int count = i % 3;  // none, one or two
  // Neighbouring kinds go into one record: i = 11 gives kind 5 (type 4) as cid 1 and kind 0 (type
  // 2) as cid 2. Over six successive indexes each of the six kinds appears once.
  for (int k = 0; k < count; ++k) list.append(Condition(k + 1, i + k, i));
  (*record)["conditions"] = list;
  // Records with two conditions are three apart, so i / 3 grows by one between them and steps
  // through the four expressions: i = 11 takes the last, i = 14 the first.
  if (count == 2) {
    static const char* const kExpressions[] = {"cid1||cid2", "cid1&&cid2", "(cid1&&cid2)||cid1",
                                               "cid1 || cid2"};
    (*record)["conditionsor"] = kExpressions[(i / 3) % 4];
  }
}

void AddTarget(Json::Value* record, int i, const std::string& page) {
  // One record in four gets an action. For i = 12 the target is "JSON", as 12 % 8 is 4, and the
  // action is ActionUrl(3), the window one.
  if (i % 4 == 0) {
    (*record)["target"] = (i % 8 == 0) ? "json" : "JSON";
    (*record)["url"] = ActionUrl(i / 4);
  } else if (i % 4 == 1) {
    (*record)["target"] = "json";
    (*record)["url"] = "";
  } else {
    (*record)["target"] = "url";
    (*record)["url"] = page;
  }
}

// The product name enters only the introduction, so catalogues of equal size for two products
// differ just in the task introductions and the md5 values that follow from them.
Json::Value Task(int i, const std::string& product) {
  const int id = 1001 + i;
  Json::Value t(Json::objectValue);
  t["taskid"] = NumberOrText(id, i);
  t["cnname"] = "Task " + std::to_string(id);
  t["intro"] = "Introduction of task " + std::to_string(id) + " (" + product + ")";
  // Task 1004's tip is a format the client fills with a number.
  t["tip"] = (id == 1004) ? "You beat %s%% of members" : "Tip of task " + std::to_string(id);
  // Tasks 1001 to 1010 are plain so that flows can rely on them.
  const bool plain = i < 10;
  // The first task with a textual exp is i = 20, since i = 7 is plain. The others range from 5 to
  // 24.
  if (!plain && i % 13 == 7) {
    t["exp"] = "30";  // a numeric text: the client keeps its default
  } else {
    t["exp"] = 5 + i % 20;
  }
  t["desc"] = "Description of task " + std::to_string(id);
  t["display"] = NumberOrText(i % 3, i);
  // The dependency is the task just before, which exists because i is at least 10 here: i = 16
  // makes task 1017 depend on 1016.
  if (!plain && i % 11 == 5) t["dependtask"] = NumberOrText(id - 1, i);
  static const char* const kRanks[] = {"5,,10", ",5", "5,,", "1,2,3,4"};
  // i = 11 picks "5,,", i = 16 picks "1,2,3,4" and i = 21 starts again at "5,,10".
  if (!plain && i % 5 == 1) t["exprank"] = kRanks[(i / 5) % 4];
  if (!plain) AddConditions(&t, i);
  t["getcondition"] = "Finish the task";
  t["getdate"] = "Every day";
  // Passing 2 for a plain task selects the page branch of AddTarget, so tasks 1001 to 1010 have an
  // ordinary "url" target.
  AddTarget(&t, plain ? 2 : i, "/member/task/" + std::to_string(id));
  t["imgb"] = "images/task_" + std::to_string(id) + ".png";
  // The first limited task is i = 17, with the text "1"; plain tasks keep 0.
  t["limit"] = NumberOrText((!plain && i % 9 == 8) ? 1 : 0, i);
  if (i % 5 == 2) {
    t["limitday"] = NumberOrText(3, i);
  } else if (i % 5 != 4) {
    t["limitday"] = 1;
  }  // else missing: the client's default 1
  if (i % 3 == 0) {
    t["conditions_ext"] = R"({"conditions":[{"cid":1,"type":8,"level":1,"op":">="}]})";
  }
  // Plain tasks are not exempt here: i = 3 and i = 7 carry an extension too.
  if (i % 4 == 3) t["extends_client"] = ExtendsClient(i);
  Fingerprint(&t);
  return t;
}

Json::Value Privilege(int i) {
  const int id = 5001 + i;
  Json::Value p(Json::objectValue);
  p["pid"] = NumberOrText(id, i);
  p["cnname"] = "Privilege " + std::to_string(id);
  p["intro"] = "Introduction of privilege " + std::to_string(id);
  p["desc"] = "Description of privilege " + std::to_string(id);
  p["display"] = NumberOrText(i % 2, i);
  // Every privilege carries a level condition the service enforces.
  Json::Value conditions(Json::arrayValue);
  Json::Value level(Json::objectValue);
  level["cid"] = 1;
  level["type"] = 8;
  level["level"] = NumberOrText(i % 4, i);
  level["op"] = ">=";
  conditions.append(level);
  // Only kinds 1 and 4 can occur here, because i % 3 is 1, so the second condition has type "3" or
  // 11 and never repeats the level type.
  if (i % 3 == 1) conditions.append(Condition(2, i, i));
  p["conditions"] = conditions;
  if (conditions.size() == 2) p["conditionsor"] = (i % 2 == 0) ? "cid1&&cid2" : "cid1||cid2";
  // Uses the same remainder as the level condition above; change both together or the text will
  // name another level than the one required.
  p["getcondition"] = "Reach level " + std::to_string(i % 4);
  p["getdate"] = "Any time";
  AddTarget(&p, i, "/member/privilege/" + std::to_string(id));
  p["imgb"] = "images/priv_" + std::to_string(id) + ".png";
  p["getlimit"] = "Once per account";
  Json::Value settings(Json::objectValue);
  settings["checkselfver"] = (i % 2 == 0) ? "1" : "0";
  settings["selfver"] = "1.0.0." + std::to_string(i % 10);
  settings["start_btn"] = "Start";
  settings["pause_btn_geted"] = "Pause";
  settings["pause_btn_unget"] = "Get it";
  settings["pause_desc_unget"] = "Not obtained yet";
  settings["geted_btn"] = "Obtained";
  // Odd privileges get a show condition of kind 2, a level test whose level is text because i is
  // odd. It has to be added before the settings are turned into text below.
  if (i % 2 == 1) {
    Json::Value show(Json::objectValue);
    show["conditions"] = Json::Value(Json::arrayValue);
    show["conditions"].append(Condition(1, 2, i));
    show["conditionsor"] = "";
    settings["show_Cond"] = show;
  }
  p["conditions_ext"] = WriteJson(settings);
  if (i % 5 == 2) p["extends_client"] = ExtendsClient(i);
  Fingerprint(&p);
  return p;
}

Json::Value Message(int i, int tasks) {
  const int id = 1001 + i;
  Json::Value m(Json::objectValue);
  m["id"] = NumberOrText(id, i);
  m["type"] = NumberOrText(i % 4, i);
  // Messages wrap around the tasks so that each refers to a generated one: with 200 tasks, message
  // index 250 points to 1051. The test avoids a remainder by zero when there are no tasks, and
  // 1001 is used then.
  m["taskid"] = 1001 + (tasks > 0 ? i % tasks : 0);
  m["tit"] = "Message " + std::to_string(id);
  m["desc"] = "Body of message " + std::to_string(id);
  m["target"] = "url";
  m["url"] = "/member/message/" + std::to_string(id);
  if (i % 6 == 5) {
    m["starttime"] = -1;
  } else {
    m["starttime"] = NumberOrText(1600000000 + i, i);
  }
  m["endtime"] = NumberOrText(2000000000, i);
  Json::Value conditions(Json::arrayValue);
  if (i % 2 == 0) {
    Json::Value status(Json::objectValue);
    status["cid"] = 1;
    status["type"] = 10;
    status["val"] = "2";
    status["op"] = "==";
    conditions.append(status);
  }
  // A multiple of four is also even, so cid 2 is never added without cid 1. Index 4 has both
  // conditions, index 2 only the status one and index 1 none.
  if (i % 4 == 0) conditions.append(Condition(2, 2, i));
  m["conditions"] = conditions;
  if (conditions.size() == 2) m["conditionsor"] = "cid1||cid2";
  Fingerprint(&m);
  return m;
}

}  // namespace

CatalogueSource CCatalogueGenerator::Generate(const std::string& product) const {
  CatalogueSource source;
  for (int i = 0; i < size_.tasks; ++i) source.tasks.append(Task(i, product));
  for (int i = 0; i < size_.privileges; ++i) source.privileges.append(Privilege(i));
  for (int i = 0; i < size_.messages; ++i) source.messages.append(Message(i, size_.tasks));
  for (int i = 0; i < size_.levels; ++i) {
    Json::Value level(Json::objectValue);
    level["id"] = NumberOrText(i + 1, i);
    // Experience grows with the square of the index: level 1 needs 0, level 2 needs 10, level 4
    // needs 90.
    level["exp"] = i * i * 10;
    Fingerprint(&level);
    source.levels.append(level);
  }
  // Ten adjoining bands run from 0–99 to 900–999, with counts falling from 1000 to 190. Their
  // number does not depend on the chosen sizes, and they get no md5.
  const int sections = 10;
  for (int i = 0; i < sections; ++i) {
    Json::Value section(Json::objectValue);
    section["low"] = NumberOrText(i * 100, i);
    section["high"] = NumberOrText(i * 100 + 99, i);
    section["count"] = NumberOrText(1000 - i * 90, i);
    source.percent.append(section);
  }
  return source;
}

}  // namespace member_service
