// Reads the user's track (context key 13): state, token and service time.
#pragma once

#include "net/http_base_task.h"

namespace tolvid {

class CGetUserTrack : public CHttpBaseTask {
 public:
  CGetUserTrack() : CHttpBaseTask(true, true) {}
  int32_t GetType() override;
  void GetMethodParams(std::u16string* out) override;
  // "&trackid=" from context key 13; false without it.
  int32_t AddCallParams(std::u16string* params) override;
  // Track state and token to the track handler; the service time from
  // data.time.
  void OnReply(const Json::Value& root, uint32_t request_id) override;
};

}  // namespace tolvid
