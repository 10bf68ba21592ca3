// The score upgrade (a POST to the score service): "score", "score_level" and
// the score notification 803.
#pragma once

#include "net/http_base_task.h"

namespace tolvid {

class CSetUserScore : public CHttpBaseTask {
 public:
  CSetUserScore() : CHttpBaseTask(false, false) {}
  int32_t GetType() override;
  void GetMethodParams(std::u16string* out) override;
  // Its own POST: form fields zid, level, sign, rand, mid; no Cookie header,
  // no common query parameters, no guid.
  int32_t SendRequest() override;
  bool GetExpectedGuid(std::u16string* out) override;
  void OnReply(const Json::Value& root, uint32_t request_id) override;
};

}  // namespace tolvid
