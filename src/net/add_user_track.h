// Reports online time to the track (context keys 13 and 12).
#pragma once

#include "net/http_base_task.h"

namespace tolvid {

class CAddUserTrack : public CHttpBaseTask {
 public:
  CAddUserTrack() : CHttpBaseTask(true, true) {}
  int32_t GetType() override;
  void GetMethodParams(std::u16string* out) override;
  // "&trackid=" and "&token=" from context keys 13 and 12; false unless
  // both are present.
  int32_t AddCallParams(std::u16string* params) override;
  // Hands the new token to the track handler.
  void OnReply(const Json::Value& root, uint32_t request_id) override;
};

}  // namespace tolvid
