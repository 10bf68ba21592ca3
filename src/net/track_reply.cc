/*
 * Passes the tracking values of a reply to the shared track handler. Each value is optional and
 * applied separately, so a reply without times can still update the token.
 */
#include "net/track_reply.h"

#include <string>

#include "core/timer_track.h"
#include "net/json_reply.h"

namespace tolvid {

void ApplyTrackToken(const Json::Value& root) {
  const Json::Value* data = Member(root, "data");
  const Json::Value* ext = data == nullptr ? nullptr : Member(*data, "ext");
  std::u16string token;
  // Returns before the handler is requested, so a reply without a token does not touch it.
  if (ext == nullptr || !ReadString(Member(*ext, "token"), &token)) return;
  if (CTimerTrack* track = TimerTrackHandler().Get()) track->SetToken(token);
}

void ApplyTrackStateAndToken(const Json::Value& root) {
  const Json::Value* data = Member(root, "data");
  int32_t times = 0;
  if (data != nullptr && ReadNumeric(Member(*data, "times"), &times)) {
    if (CTimerTrack* track = TimerTrackHandler().Get()) track->SetState(times);
  }
  ApplyTrackToken(root);
}

}  // namespace tolvid
