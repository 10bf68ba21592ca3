/*
 * Carries one profile write through up to three service calls, the outcome of each deciding the
 * next. Start claims the Running state, copies the item and builds the request text in context_;
 * OnTaskComplete and OnTaskError then either start a further step or end in Report, which leaves
 * Running.
 */
#include "flows/set_profile.h"

#include "core/notify.h"
#include "core/status.h"
#include "flows/flow_calls.h"
#include "flows/flow_requests.h"
#include "tolvid/records.h"

namespace tolvid {
namespace {

constexpr int32_t kProfileErrorOffset = 7000000;

bool IsUnknownItem(int32_t code) { return code == 7001 || code == 7002; }

}  // namespace

void CSetProfile::Init() { add_attempted_.store(0); }

void CSetProfile::Uninit() {
  context_.ClearParams();
  add_attempted_.store(0);
}

std::u16string CSetProfile::key() {
  std::lock_guard<std::mutex> hold(lock_);
  return product_key_;
}

int32_t CSetProfile::Start(const char16_t* product_key, intptr_t param) {
  const auto* item = reinterpret_cast<const ProfileItem*>(param);
  if (item == nullptr) return kEFail;
  int32_t previous = kTaskIdle;
  // Claimed before the members are touched, so a refused second Start leaves the item in progress
  // intact.
  if (!ClaimRunning(&previous)) return kEFail;
  add_attempted_.store(0);
  const std::u16string key = product_key == nullptr ? u"" : product_key;
  {
    std::lock_guard<std::mutex> hold(lock_);
    product_key_ = key;
    name_ = item->name;
    value_ = item->value;
  }
  context_.ClearParams();
  context_.SetText(kCtxProfile, ProfileRequestText(item->name, item->value));
  IJXTask* call = ObtainCall(key, kTaskSetProfileData);
  if (call == nullptr) {
    // Without a call nothing has begun, so the state from before the claim returns; a call that
    // fails to start marks the flow failed instead.
    SetState(previous);
    return kEFail;
  }
  if (StartCall(call, this, &context_, key) != kStartHandedOver) {
    SetState(kTaskFailed);
    return kEFail;
  }
  return kStartHandedOver;
}

bool CSetProfile::StartStep(int32_t type) {
  const std::u16string product = key();
  IJXTask* call = ObtainCall(product, type);
  return call != nullptr && StartCall(call, this, &context_, product) == kStartHandedOver;
}

int32_t CSetProfile::OnTaskComplete(int32_t type, uint32_t) {
  if (type == kTaskSetProfileData) {
    Report(0);
  } else if (type == kTaskAddProfileData) {
    // The item exists now: the write again, with the same context.
    if (!StartStep(kTaskSetProfileData)) Report(kCallNotStartedCode);
  }
  return 0;
}

int32_t CSetProfile::OnTaskError(int32_t type, int32_t kind, int32_t code) {
  if (type != kTaskSetProfileData && type != kTaskAddProfileData) return 0;
  // The flag is tested last, so only an unknown item uses up the single add. A first 7001 finds 0
  // and starts the add; a 7001 from the repeated write finds 1 and is reported.
  if (type == kTaskSetProfileData && kind == kTaskErrorService && IsUnknownItem(code) &&
      add_attempted_.exchange(1) == 0) {
    if (!StartStep(kTaskAddProfileData)) Report(kCallNotStartedCode);
    return 0;
  }
  Report(code);
  return 0;
}

void CSetProfile::Report(int32_t error) {
  std::u16string key;
  std::u16string name;
  std::u16string value;
  {
    std::lock_guard<std::mutex> hold(lock_);
    key = product_key_;
    name = name_;
    value = value_;
  }
  // Added in 64 bits so the sum cannot overflow: 7001 is stored as 7007001, while the record keeps
  // 7001.
  SetLastError(key, error == 0 ? 0 : static_cast<int32_t>(int64_t{error} + kProfileErrorOffset));
  ProfileResultRecord record{};
  record.size = sizeof(record);
  record.success = error == 0 ? 1 : 0;
  record.code = error;
  CopyFullArray(name, record.name, std::size(record.name));
  CopyFullArray(value, record.value, std::size(record.value));
  // Running ends before the notification, so a receiver can start the next write; the record
  // already holds its own copies.
  SetState(error == 0 ? kTaskDone : kTaskFailed);
  Notify(key, kNotifyProfileWrite, &record, sizeof(record));
}

}  // namespace tolvid
