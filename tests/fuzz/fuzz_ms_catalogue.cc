// Fuzzes the member service's catalogue folder files: the input is the text
// of one list file (tasks.json, privileges.json, ...). JSON that is read
// writes back to the same value; a list builds a catalogue whose served files
// carry the list unchanged under their editions, whose rules are within their
// ranges and whose level table never goes down as experience grows.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalogue.h"
#include "json_util.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Reads a served file as a client would, without the service's nesting limit
// (the served files wrap the lists two levels deeper).
Json::Value ReadServed(const std::string* body) {
  Check(body != nullptr);
  static const std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 1000;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
  }();
  Json::Value root;
  std::string errors;
  Check(reader->parse(body->data(), body->data() + body->size(), &root, &errors));
  Check(root.isObject());
  return root;
}

bool IsLowerHex32(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Json::Value list;
  if (!member_service::ParseJson(text, &list)) return 0;
  Json::Value again;
  Check(member_service::ParseJson(member_service::WriteJson(list), &again) && again == list);
  if (!list.isArray()) return 0;

  member_service::CatalogueSource source;
  source.tasks = list;
  source.privileges = list;
  source.messages = list;
  source.levels = list;
  source.percent = list;
  const member_service::CProductCatalogue catalogue(source);

  const Json::Value ver = ReadServed(catalogue.File("ver.js"));
  Check(IsLowerHex32(catalogue.task_edition()) &&
        ver["task"].asString() == catalogue.task_edition());
  Check(ver["privilege"].asString() == catalogue.privilege_edition());
  Check(ver["message"].asString() == catalogue.message_edition());
  // The same list gives the same edition in every list file.
  Check(catalogue.task_edition() == catalogue.privilege_edition());

  const Json::Value tasks = ReadServed(catalogue.File("task-" + catalogue.task_edition() + ".js"));
  Check(tasks["md5"].asString() == catalogue.task_edition() && tasks["data"] == list);
  const Json::Value privileges =
      ReadServed(catalogue.File("privilege-" + catalogue.privilege_edition() + ".js"));
  Check(privileges["data"] == list);
  Check(ReadServed(catalogue.File("message.js"))["data"] == list);
  Check(ReadServed(catalogue.File("level.js"))["data"] == list);
  Check(ReadServed(catalogue.File("percent.js"))["data"] == list);
  Check(catalogue.File("task-.js") == nullptr);

  // Each record's id has a rule and a single-item file holding the first
  // record of that id.
  std::set<int> task_ids, privilege_ids;
  std::vector<long long> level_exps = {LLONG_MIN, -1, 0, 1, LLONG_MAX};
  for (const Json::Value& record : list) {
    if (!record.isObject()) continue;
    const int taskid = member_service::ReadInt(record.get("taskid", Json::Value()), 0, true);
    const member_service::TaskRule* rule = catalogue.Task(taskid);
    Check(rule != nullptr && rule->exp >= 0 && rule->limitday >= 1);
    const Json::Value single =
        ReadServed(catalogue.File("task.js_" + std::to_string(taskid) + ".js"));
    Check(single["data"].isArray() && single["data"].size() == 1);
    if (task_ids.insert(taskid).second) Check(single["data"][0] == record);

    const int pid = member_service::ReadInt(record.get("pid", Json::Value()), 0, true);
    Check(catalogue.Privilege(pid) != nullptr);
    const Json::Value one =
        ReadServed(catalogue.File("privilege.js_" + std::to_string(pid) + ".js"));
    if (privilege_ids.insert(pid).second) Check(one["data"][0] == record);

    const int exp = member_service::ReadInt(record.get("exp", Json::Value()), 0, false);
    level_exps.push_back(exp);
    level_exps.push_back(static_cast<long long>(exp) - 1);
  }
  std::sort(level_exps.begin(), level_exps.end());
  int previous = 0;
  for (long long exp : level_exps) {
    const int level = catalogue.LevelOf(exp);
    Check(level >= previous);
    previous = level;
  }
  return 0;
}
