// The user's score (a GET to the score service): "score", "score_level" and,
// when started with an argument, the score refresh notification. A read
// changes nothing on the service, so a transport failure gets one more
// attempt at the same address (the score service has no second form); the
// score upgrade, a write, makes none.
#pragma once

#include "net/http_base_task.h"

namespace tolvid {

class CGetUserScore : public CHttpBaseTask {
 public:
  CGetUserScore() : CHttpBaseTask(true, false) {}
  int32_t GetType() override;
  // "score_loading" := 1 when started with a key and an argument; back to 0
  // when the start does not hand a request over.
  int32_t Start(const char16_t* product_key, intptr_t param) override;
  // Empty: the query starts with the common parameters.
  void GetMethodParams(std::u16string* out) override;
  // "&level=" (property "level") and "&sign=" (the score signature).
  int32_t AddCallParams(std::u16string* params) override;
  // Score replies carry no guid to check.
  bool GetExpectedGuid(std::u16string* out) override;
  void OnReply(const Json::Value& root, uint32_t request_id) override;
  // Whatever the reply or final failure, "score_loading" := 0 afterwards.
  void OnRequestDone(uint32_t request_id, const netul::HttpEvent* event) override;
  void OnRequestFailed(uint32_t request_id, const netul::HttpEvent* event) override;
};

// The score of a score reply's data.score: integers clamped to 0 ..
// 2147483647, reals truncated (negative to 0), a boolean 0; false (absent)
// for any other kind.
bool ReadScoreValue(const Json::Value* value, int32_t* out);

}  // namespace tolvid
