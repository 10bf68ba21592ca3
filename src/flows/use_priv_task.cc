/*
 * Switches one privilege on or off by passing its id and wanted state to a network call, then
 * turns the outcome into a broadcast record. Start claims the Running state, stores the key and id
 * under the lock and starts the call with this object as its callback. The outcome comes back
 * later through one of the two callbacks, and SendNotice builds the record from the stored fields.
 */
#include "flows/use_priv_task.h"

#include "core/notify.h"
#include "core/status.h"
#include "flows/flow_calls.h"
#include "flows/flow_requests.h"
#include "platform/text.h"
#include "tolvid/records.h"

namespace tolvid {

int32_t CUsePrivTask::Start(const char16_t* product_key, intptr_t param) {
  const auto* request = reinterpret_cast<const PrivilegeSwitchRequest*>(param);
  if (request == nullptr) return kEFail;
  int32_t previous = kTaskIdle;
  if (!ClaimRunning(&previous)) return kEFail;
  const std::u16string key = product_key == nullptr ? u"" : product_key;
  {
    std::lock_guard<std::mutex> hold(lock_);
    product_key_ = key;
    privilege_id_ = request->pid;
    switch_state_ = request->state;
  }
  context_.ClearParams();
  context_.SetText(kCtxPid, platform::ToWide(request->pid));
  context_.SetText(kCtxState, platform::ToWide(request->state));
  IJXTask* call = ObtainCall(key, kTaskSetPrivSwitchStatus);
  if (call == nullptr) {
    // Without a call no outcome can arrive, so the claim is undone and the state goes back to what
    // ClaimRunning found.
    SetState(previous);
    return kStartHandedOver;
  }
  if (StartCall(call, this, &context_, key) != kStartHandedOver) SetState(kTaskFailed);
  return kStartHandedOver;
}

int32_t CUsePrivTask::OnTaskComplete(int32_t type, uint32_t) {
  if (type != kTaskSetPrivSwitchStatus) return 0;
  context_.ClearParams();
  SendNotice(true, 0);
  return 0;
}

int32_t CUsePrivTask::OnTaskError(int32_t type, int32_t, int32_t code) {
  if (type != kTaskSetPrivSwitchStatus) return 0;
  SendNotice(false, code);
  return 0;
}

void CUsePrivTask::SendNotice(bool success, int32_t code) {
  PrivilegeResultRecord record{};
  record.size = sizeof(record);
  record.result = success ? 1 : 0;
  record.code = code;
  std::u16string key;
  {
    // The fields are copied out so that Notify runs without the lock held.
    std::lock_guard<std::mutex> hold(lock_);
    key = product_key_;
    record.privilege_id = privilege_id_;
  }
  platform::CopyToArray(key, record.product_key, std::size(record.product_key));
  // The record is complete before the state lets a new switch start.
  SetState(success ? kTaskDone : kTaskFailed);
  Notify(key, kNotifyPrivilegeUse, &record, sizeof(record));
}

}  // namespace tolvid
