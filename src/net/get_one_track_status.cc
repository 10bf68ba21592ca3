/*
 * Requests the state of one track, named by the task context, and hands the reply to
 * ApplyTrackStateAndToken before the base class completes its handling.
 */
#include "net/get_one_track_status.h"

#include "net/reply_effects.h"
#include "net/request_signing.h"
#include "net/track_reply.h"

namespace tolvid {

int32_t CGetOneTrackStatus::GetType() { return kTaskGetOneTrackStatus; }

void CGetOneTrackStatus::GetMethodParams(std::u16string* out) {
  *out = u"method=Track.getUserTrack";
}

int32_t CGetOneTrackStatus::AddCallParams(std::u16string* params) {
  std::u16string track_id;
  // Without a track id in the context, params stays untouched and 0 is returned.
  if (!ContextText(context(), kCtxTrackId, &track_id)) return 0;
  AppendParam(params, u"trackid", track_id);
  return 1;
}

void CGetOneTrackStatus::OnReply(const Json::Value& root, uint32_t request_id) {
  ApplyTrackStateAndToken(root);
  CHttpBaseTask::OnReply(root, request_id);
}

}  // namespace tolvid
