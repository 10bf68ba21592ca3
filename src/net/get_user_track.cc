/*
 * Requests the user's track by the id in the context, applies its state and token, and then takes
 * the service time from the same reply before the base class finishes.
 */
#include "net/get_user_track.h"

#include "net/json_reply.h"
#include "net/reply_effects.h"
#include "net/request_signing.h"
#include "net/track_reply.h"

namespace tolvid {

int32_t CGetUserTrack::GetType() { return kTaskGetUserTrack; }

void CGetUserTrack::GetMethodParams(std::u16string* out) { *out = u"method=Track.getUserTrack"; }

int32_t CGetUserTrack::AddCallParams(std::u16string* params) {
  std::u16string track_id;
  // A missing id gives 0 and adds nothing to params.
  if (!ContextText(context(), kCtxTrackId, &track_id)) return 0;
  AppendParam(params, u"trackid", track_id);
  return 1;
}

void CGetUserTrack::OnReply(const Json::Value& root, uint32_t request_id) {
  // Runs before "data" is checked here, so it receives the whole root even when the reply has no
  // "data" member.
  ApplyTrackStateAndToken(root);
  const Json::Value* data = Member(root, "data");
  int32_t t = 0;
  // The time of this reply sits inside "data".
  if (data != nullptr && ReadNumeric(Member(*data, "time"), &t)) ApplyServiceTime(product_key(), t);
  CHttpBaseTask::OnReply(root, request_id);
}

}  // namespace tolvid
