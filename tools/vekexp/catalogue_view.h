// The product's published catalogue as another process of the suite sees
// it: the task, privilege and message segments read under their mutexes and
// decoded (tolvid/segment_reader.h), each task and privilege with its daily
// state from the "task_status_<id>" and "priv_status_<id>" properties.
#pragma once

#include <json/value.h>

#include <string>

#include "shared_properties.h"

namespace vekexp {

class CatalogueView {
 public:
  // Reads the three segments of `product` now; `properties` (may be null)
  // gives the daily states.
  void Read(const std::u16string& product, const SharedProperties* properties);

  // {"status": "ok"|"missing"|"busy"|"malformed"|"damaged", "count": n,
  //  "items": [...]} for each catalogue.
  const Json::Value& tasks() const { return tasks_; }
  const Json::Value& privileges() const { return privileges_; }
  const Json::Value& messages() const { return messages_; }

  // Text lines for a person, at most `limit` items each (0: all).
  std::string DescribeTasks(size_t limit) const;
  std::string DescribePrivileges(size_t limit) const;
  std::string DescribeMessages(size_t limit) const;

 private:
  Json::Value tasks_;
  Json::Value privileges_;
  Json::Value messages_;
};

}  // namespace vekexp
