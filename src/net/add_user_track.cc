/*
 * Sends the track id and token held in the task context, and hands the reply to the track token
 * handling before the base class gets it.
 */
#include "net/add_user_track.h"

#include "net/reply_effects.h"
#include "net/request_signing.h"
#include "net/track_reply.h"

namespace tolvid {

int32_t CAddUserTrack::GetType() { return kTaskAddUserTrack; }

void CAddUserTrack::GetMethodParams(std::u16string* out) { *out = u"method=Track.addUserTrack"; }

int32_t CAddUserTrack::AddCallParams(std::u16string* params) {
  std::u16string track_id;
  std::u16string token;
  // Both texts are read before either is appended, so a missing one leaves params unchanged.
  if (!ContextText(context(), kCtxTrackId, &track_id)) return 0;
  if (!ContextText(context(), kCtxToken, &token)) return 0;
  AppendParam(params, u"trackid", track_id);
  AppendParam(params, u"token", token);
  return 1;
}

void CAddUserTrack::OnReply(const Json::Value& root, uint32_t request_id) {
  ApplyTrackToken(root);
  CHttpBaseTask::OnReply(root, request_id);
}

}  // namespace tolvid
