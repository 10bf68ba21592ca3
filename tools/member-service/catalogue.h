// The member catalogue of each product key: the static files as served (the
// version file, the lists of one edition, the level and percent tables, the
// message list and the single-item files) and the rules the member service
// applies when a user earns experience or obtains a privilege.
#pragma once

#include <json/json.h>

#include <map>
#include <string>
#include <vector>

namespace member_service {

// What the service enforces for one task.
struct TaskRule {
  int exp = 0;               // experience of one completion ("exp", numeric only)
  int limit = 0;             // non-zero: the task counts once in total
  int limitday = 1;          // completions counted per day
  int dependtask = 0;        // task that must have been done before (0 = none)
  std::vector<int> exprank;  // experience per rank 1..n, from "exprank"
};

// A user-level condition of a privilege ("type" 8).
struct LevelCondition {
  std::string op;
  int level = 0;
};

// What the service enforces for one privilege.
struct PrivilegeRule {
  std::vector<LevelCondition> level_conditions;
};

// The raw record lists of one product key, as JSON arrays.
struct CatalogueSource {
  Json::Value tasks{Json::arrayValue};
  Json::Value privileges{Json::arrayValue};
  Json::Value messages{Json::arrayValue};
  Json::Value levels{Json::arrayValue};
  Json::Value percent{Json::arrayValue};
};

// One product key's catalogue, built once and then only read.
class CProductCatalogue {
 public:
  // Builds the files and rules from `source`; editions are the MD5 of each
  // list's compact text.
  explicit CProductCatalogue(const CatalogueSource& source);

  // The body of `file` (the last part of "/zucexp/<key>/2.0/<file>"), or
  // null when there is no such file.
  const std::string* File(const std::string& file) const;

  const std::string& task_edition() const { return task_edition_; }
  const std::string& privilege_edition() const { return privilege_edition_; }
  const std::string& message_edition() const { return message_edition_; }

  // The rule of `taskid`, or null when the catalogue has no such task.
  const TaskRule* Task(int taskid) const;
  // The rule of `pid`, or null when the catalogue has no such privilege.
  const PrivilegeRule* Privilege(int pid) const;
  // The level that `exp` experience reaches (0 below the first level).
  int LevelOf(long long exp) const;
  // The number of levels.
  int LevelCount() const { return static_cast<int>(level_exps_.size()); }

 private:
  std::map<std::string, std::string> files_;
  std::string task_edition_, privilege_edition_, message_edition_;
  std::map<int, TaskRule> tasks_;
  std::map<int, PrivilegeRule> privileges_;
  std::vector<std::pair<int, int>> level_exps_;  // (exp, level id), sorted by exp
};

// The catalogues of every product key.
class CCatalogue {
 public:
  // Reads DIR/<product key>/{tasks,privileges,messages,levels,percent}.json
  // (each a JSON array; a missing file is an empty list). False with `error`
  // set when the folder or a file cannot be read or is not an array.
  bool LoadFolder(const std::string& dir, std::string* error);

  // Writes the sources in the folder layout that LoadFolder reads.
  bool WriteFolder(const std::string& dir, std::string* error) const;

  // Adds (or replaces) the catalogue of `product`.
  void Add(const std::string& product, const CatalogueSource& source);

  // The catalogue of `product`, or null.
  const CProductCatalogue* Find(const std::string& product) const;

 private:
  std::map<std::string, CatalogueSource> sources_;
  std::map<std::string, CProductCatalogue> products_;
};

}  // namespace member_service
