/*
 * Turns the JSON record lists of each product into ready-made response bodies and into typed rules
 * for lookup. LoadFolder reads and checks the lists, then passes each product to Add, which keeps
 * the source for WriteFolder and builds a CProductCatalogue from it. That constructor does all the
 * serialising and parsing, so later lookups only search maps or the sorted level table. Lookups
 * return pointers into these containers, with null for an unknown key.
 */
#include "catalogue.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "json_util.h"
#include "request_signer.h"

namespace member_service {
namespace {

constexpr std::uintmax_t kMaxListFileBytes = 64u << 20;
// The order must match the arrays of list pointers in LoadFolder and WriteFolder, which pair with
// these names by index.
const char* const kListFiles[] = {"tasks", "privileges", "messages", "levels", "percent"};

// Hashes the serialised list rather than the file's bytes, so a change of whitespace in the source
// file keeps the edition, while a changed record gives a new one.
std::string EditionOf(const Json::Value& list) {
  const std::string text = WriteJson(list);
  const auto digest = Md5(text);
  return ToHex(digest.data(), digest.size());
}

Json::Value ListFile(const Json::Value& list, const std::string* md5) {
  Json::Value root(Json::objectValue);
  if (md5 != nullptr) root["md5"] = *md5;
  root["data"] = list;
  return root;
}

// Gives a shared null value for a missing member or a non-object, so callers can chain reads
// without checks. The reference otherwise points into `object` and must not outlive it.
const Json::Value& Member(const Json::Value& object, const char* name) {
  static const Json::Value kNull;
  if (!object.isObject()) return kNull;
  const Json::Value* found = object.find(name, name + std::char_traits<char>::length(name));
  return found != nullptr ? *found : kNull;
}

TaskRule ReadTaskRule(const Json::Value& record) {
  TaskRule rule;
  rule.exp = ReadInt(Member(record, "exp"), 0, false);
  if (rule.exp < 0) rule.exp = 0;
  rule.limit = ReadInt(Member(record, "limit"), 0, true);
  rule.limitday = ReadInt(Member(record, "limitday"), 1, true);
  // Zero or a negative count becomes 1, so a task can be completed at least once a day.
  if (rule.limitday <= 0) rule.limitday = 1;
  rule.dependtask = ReadInt(Member(record, "dependtask"), 0, true);
  const Json::Value& exprank = Member(record, "exprank");
  if (exprank.isString()) {
    const std::string text = exprank.asString();
    size_t start = 0;
    // Splits at commas and skips empty pieces, so later ranks move up: "10,,20" gives 10 for rank
    // 1 and 20 for rank 2.
    while (start < text.size()) {
      size_t comma = text.find(',', start);
      if (comma == std::string::npos) comma = text.size();
      if (comma > start) rule.exprank.push_back(Atoi(text.substr(start, comma - start)));
      start = comma + 1;
    }
  }
  return rule;
}

PrivilegeRule ReadPrivilegeRule(const Json::Value& record) {
  PrivilegeRule rule;
  const Json::Value& conditions = Member(record, "conditions");
  if (!conditions.isArray()) return rule;
  for (const Json::Value& condition : conditions) {
    // Conditions of other types are dropped here, so the resulting rule says nothing about them.
    if (!condition.isObject() || ReadInt(Member(condition, "type"), 0, true) != 8) continue;
    LevelCondition level;
    const Json::Value& op = Member(condition, "op");
    if (op.isString()) level.op = op.asString();
    level.level = ReadInt(Member(condition, "level"), 0, true);
    rule.level_conditions.push_back(level);
  }
  return rule;
}

bool ReadListFile(const std::filesystem::path& path, Json::Value* list, std::string* error) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    *list = Json::Value(Json::arrayValue);
    return true;
  }
  // The size is checked before the buffer is allocated; the limit is 64 MiB, and a file of exactly
  // that size still passes.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxListFileBytes) {
    *error = path.string() + ": unreadable or too large";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A read that ends early sets the stream's fail state, so a file that shrank after the size
  // check is refused.
  if (!in || !ParseJson(text, list) || !list->isArray()) {
    *error = path.string() + ": not a JSON array";
    return false;
  }
  return true;
}

}  // namespace

CProductCatalogue::CProductCatalogue(const CatalogueSource& source) {
  task_edition_ = EditionOf(source.tasks);
  privilege_edition_ = EditionOf(source.privileges);
  message_edition_ = EditionOf(source.messages);

  // ver.js carries the same editions that form the names of the task and privilege list files, so
  // a reader can go from it to the current lists.
  Json::Value ver(Json::objectValue);
  ver["task"] = task_edition_;
  ver["privilege"] = privilege_edition_;
  ver["message"] = message_edition_;
  files_["ver.js"] = WriteJson(ver);
  files_["task-" + task_edition_ + ".js"] = WriteJson(ListFile(source.tasks, &task_edition_));
  files_["privilege-" + privilege_edition_ + ".js"] =
      WriteJson(ListFile(source.privileges, &privilege_edition_));
  files_["message.js"] = WriteJson(ListFile(source.messages, &message_edition_));
  files_["level.js"] = WriteJson(ListFile(source.levels, nullptr));
  files_["percent.js"] = WriteJson(ListFile(source.percent, nullptr));

  // The full lists above keep every record as given; duplicates and non-objects are left out only
  // of the rules and single-item files built here.
  for (const Json::Value& record : source.tasks) {
    if (!record.isObject()) continue;
    const int id = ReadInt(Member(record, "taskid"), 0, true);
    if (tasks_.count(id) != 0) continue;  // the first record of an id counts
    tasks_[id] = ReadTaskRule(record);
    // The record is wrapped in an array of one, so a single-item file has the same "data" shape as
    // a full list, but without "md5".
    Json::Value single(Json::arrayValue);
    single.append(record);
    files_["task.js_" + std::to_string(id) + ".js"] = WriteJson(ListFile(single, nullptr));
  }
  for (const Json::Value& record : source.privileges) {
    if (!record.isObject()) continue;
    const int id = ReadInt(Member(record, "pid"), 0, true);
    if (privileges_.count(id) != 0) continue;
    privileges_[id] = ReadPrivilegeRule(record);
    Json::Value single(Json::arrayValue);
    single.append(record);
    files_["privilege.js_" + std::to_string(id) + ".js"] = WriteJson(ListFile(single, nullptr));
  }
  for (const Json::Value& record : source.levels) {
    if (!record.isObject()) continue;
    level_exps_.emplace_back(ReadInt(Member(record, "exp"), 0, false),
                             ReadInt(Member(record, "id"), 0, true));
  }
  // Pairs sort by experience first, which LevelOf needs in order to stop at the first threshold
  // out of reach.
  std::sort(level_exps_.begin(), level_exps_.end());
}

const std::string* CProductCatalogue::File(const std::string& file) const {
  const auto found = files_.find(file);
  return found == files_.end() ? nullptr : &found->second;
}

const TaskRule* CProductCatalogue::Task(int taskid) const {
  const auto found = tasks_.find(taskid);
  return found == tasks_.end() ? nullptr : &found->second;
}

const PrivilegeRule* CProductCatalogue::Privilege(int pid) const {
  const auto found = privileges_.find(pid);
  return found == privileges_.end() ? nullptr : &found->second;
}

// With the levels (0, 1), (100, 2) and (300, 3), 150 experience passes the first two thresholds,
// stops at 300 and gives 2. Taking the maximum keeps a higher threshold with a smaller id from
// lowering the level.
int CProductCatalogue::LevelOf(long long exp) const {
  int level = 0;
  for (const auto& [threshold, id] : level_exps_) {
    if (threshold > exp) break;
    level = std::max(level, id);
  }
  return level;
}

bool CCatalogue::LoadFolder(const std::string& dir, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    *error = "cannot read catalogue folder " + dir;
    return false;
  }
  // Everything is read before anything is added, so a bad file leaves the present catalogues as
  // they were. Products that have no folder here are kept as well.
  std::map<std::string, CatalogueSource> loaded;
  for (const fs::directory_entry& entry : it) {
    if (!entry.is_directory(ec)) continue;
    CatalogueSource source;
    Json::Value* lists[] = {&source.tasks, &source.privileges, &source.messages, &source.levels,
                            &source.percent};
    for (size_t i = 0; i < std::size(kListFiles); ++i) {
      if (!ReadListFile(entry.path() / (std::string(kListFiles[i]) + ".json"), lists[i], error)) {
        return false;
      }
    }
    loaded[entry.path().filename().string()] = std::move(source);
  }
  for (const auto& [product, source] : loaded) Add(product, source);
  return true;
}

// Stops at the first file that fails; files written before it stay on disk.
bool CCatalogue::WriteFolder(const std::string& dir, std::string* error) const {
  namespace fs = std::filesystem;
  for (const auto& [product, source] : sources_) {
    std::error_code ec;
    // The error code is not examined: if the folder is not there, opening the file below fails and
    // reports the path.
    fs::create_directories(fs::path(dir) / product, ec);
    const Json::Value* lists[] = {&source.tasks, &source.privileges, &source.messages,
                                  &source.levels, &source.percent};
    for (size_t i = 0; i < std::size(kListFiles); ++i) {
      const fs::path path = fs::path(dir) / product / (std::string(kListFiles[i]) + ".json");
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << WriteJson(*lists[i]) << '\n';
      if (!out) {
        *error = "cannot write " + path.string();
        return false;
      }
    }
  }
  return true;
}

void CCatalogue::Add(const std::string& product, const CatalogueSource& source) {
  sources_[product] = source;
  // emplace leaves an existing key alone, so the old catalogue has to go first. This ends the life
  // of pointers obtained earlier from Find for this product, and of those its lookups returned.
  products_.erase(product);
  products_.emplace(product, CProductCatalogue(source));
}

const CProductCatalogue* CCatalogue::Find(const std::string& product) const {
  const auto found = products_.find(product);
  return found == products_.end() ? nullptr : &found->second;
}

}  // namespace member_service
