/*
 * Reports the online track for a product and chains the service calls this takes. Start either
 * sends the report at once with the token the track handler holds, or first fetches a token, which
 * OnTaskComplete then picks up from the handler to send the report. The flow stays Running across
 * both calls, and each failure that OnTaskError handles leaves it Failed. The context carries the
 * token and track id and is filled before a call starts; the lock covers just the product key.
 */
#include "flows/add_track_task.h"

#include "core/notify.h"
#include "core/status.h"
#include "core/timer_track.h"
#include "flows/flow_calls.h"
#include "support/share_data.h"
#include "tolvid/records.h"

namespace tolvid {
namespace {

constexpr int32_t kCookieParamsCode = 1101;
constexpr int32_t kTokenRefusedCode = 5001;

}  // namespace

void CAddTrackTask::Init() {
  std::lock_guard<std::mutex> hold(lock_);
  product_key_.clear();
}

void CAddTrackTask::Uninit() {
  context_.ClearParams();
  std::lock_guard<std::mutex> hold(lock_);
  product_key_.clear();
}

std::u16string CAddTrackTask::key() {
  std::lock_guard<std::mutex> hold(lock_);
  return product_key_;
}

int32_t CAddTrackTask::Start(const char16_t* product_key, intptr_t) {
  // Claimed first, so of two starters only one writes the context; a start
  // with nothing to do leaves the state as it was.
  int32_t previous = kTaskIdle;
  if (!ClaimRunning(&previous)) return kEFail;
  context_.ClearParams();
  const std::u16string product = product_key == nullptr ? u"" : product_key;
  {
    std::lock_guard<std::mutex> hold(lock_);
    product_key_ = product;
  }
  CTimerTrack* handler = TimerTrackHandler().Get();
  const CTimerTrack::Fields fields = handler != nullptr ? handler->fields() : CTimerTrack::Fields{};
  int32_t type = kTaskAddUserTrack;
  if (!fields.token.empty()) {
    context_.SetText(kCtxToken, fields.token);
  } else if (handler == nullptr || fields.state != 0) {
    SetState(previous);
    return kStartHandedOver;
  } else {
    // No token and state 0: fetch one first; OnTaskComplete goes on to the report.
    type = kTaskGetUserTrack;
  }
  context_.SetText(kCtxTrackId, kTrackId);
  IJXTask* call = ObtainCall(product, type);
  if (call == nullptr) {
    // The call is not to be had, so the earlier state comes back; the starter still gets 0.
    SetState(previous);
    return kStartHandedOver;
  }
  if (StartCall(call, this, &context_, product) != kStartHandedOver) SetState(kTaskFailed);
  return kStartHandedOver;
}

bool CAddTrackTask::StartStep(int32_t type) {
  const std::u16string product = key();
  IJXTask* call = ObtainCall(product, type);
  return call != nullptr && StartCall(call, this, &context_, product) == kStartHandedOver;
}

void CAddTrackTask::EndFailed(CTimerTrack* handler) {
  SetState(kTaskFailed);
  // Without this the handler would wait for a reply that never comes, and
  // the online time would stop being reported for the day.
  if (handler != nullptr) handler->CancelWait();
}

int32_t CAddTrackTask::OnTaskComplete(int32_t type, uint32_t) {
  CTimerTrack* handler = TimerTrackHandler().Get();
  if (type == kTaskAddUserTrack) {
    const std::u16string product = key();
    if (handler != nullptr) {
      const int32_t state = handler->OnReportDone();
      SetIntProperty(product, u"track", state);
    }
    SetIntProperty(product, u"track_time", 0);
    SetState(kTaskDone);
  } else if (type == kTaskGetUserTrack) {
    // The token is read from the handler, not from the callback's arguments. If it is still empty,
    // the run ends as Done without a report.
    const std::u16string token = handler != nullptr ? handler->fields().token : u"";
    if (token.empty()) {
      SetState(kTaskDone);
      return 0;
    }
    context_.SetText(kCtxToken, token);
    context_.SetText(kCtxTrackId, kTrackId);
    if (!StartStep(kTaskAddUserTrack)) EndFailed(handler);
  }
  return 0;
}

int32_t CAddTrackTask::OnTaskError(int32_t type, int32_t kind, int32_t code) {
  if (type != kTaskAddUserTrack && type != kTaskGetUserTrack) return 0;
  CTimerTrack* handler = TimerTrackHandler().Get();
  const bool service = kind == kTaskErrorService;
  if (type == kTaskAddUserTrack && service && code == kTokenRefusedCode) {
    // Failed is set before the status query goes out; that query's own outcome matches no branch
    // of the callbacks and so leaves the state alone.
    SetState(kTaskFailed);
    if (handler != nullptr) handler->LengthenBase();
    SetIntProperty(key(), u"track_time", kTrackTimeAfterRefusal);
    context_.SetText(kCtxTrackId, kTrackId);
    // The status query's reply sets the handler's state (and ends its wait).
    if (!StartStep(kTaskGetOneTrackStatus)) EndFailed(handler);
    return 0;
  }
  EndFailed(handler);
  // Service code 1101 sends a record for either call, a transport error just for the report: a
  // token fetch that fails in transport ends without one.
  if ((service && code == kCookieParamsCode) ||
      (type == kTaskAddUserTrack && kind == kTaskErrorTransport)) {
    SendTrackRecord(code);
  }
  return 0;
}

void CAddTrackTask::SendTrackRecord(int32_t value) {
  TrackRecord record{};
  record.size = sizeof(record);
  record.value = value;
  Notify(key(), kNotifyTrack, &record, sizeof(record));
}

}  // namespace tolvid
