/*
 * Reads one profile item by sending its name to the profile service and reporting what the profile
 * store then holds. Start keeps name and key under the lock and hands the call a JSON request.
 * Either outcome of that call ends in Report, which sets the error property, fills the record,
 * ends the run and notifies.
 */
#include "flows/get_profile.h"

#include <cstddef>
#include <type_traits>
#include <utility>

#include "core/notify.h"
#include "core/status.h"
#include "flows/flow_calls.h"
#include "flows/flow_requests.h"
#include "stores/profile_list_impl.h"
#include "tolvid/records.h"

namespace tolvid {
namespace {

constexpr int32_t kProfileErrorOffset = 7000000;

// Starters pass a ProfileItem or its name alike: the name is its first member
// of a standard-layout struct, so both pointers are the same.
static_assert(std::is_standard_layout_v<ProfileItem> && offsetof(ProfileItem, name) == 0);

}  // namespace

void CGetProfile::Uninit() { context_.ClearParams(); }

int32_t CGetProfile::Start(const char16_t* product_key, intptr_t param) {
  int32_t previous = kTaskIdle;
  if (!ClaimRunning(&previous)) return kEFail;
  const auto* name = reinterpret_cast<const std::u16string*>(param);
  const std::u16string key = product_key == nullptr ? u"" : product_key;
  std::u16string text;
  {
    std::lock_guard<std::mutex> hold(lock_);
    name_ = name == nullptr ? u"" : *name;
    product_key_ = key;
    // value_ stays empty, so the name nick gives {"nick":""}.
    text = ProfileRequestText(name_, value_);
  }
  context_.ClearParams();
  context_.SetText(kCtxProfile, text);
  IJXTask* call = ObtainCall(key, kTaskGetProfileData);
  if (call == nullptr) {
    SetState(previous);
    return kEFail;
  }
  if (StartCall(call, this, &context_, key) != kStartHandedOver) {
    SetState(kTaskFailed);
    return kEFail;
  }
  return kStartHandedOver;
}

int32_t CGetProfile::OnTaskComplete(int32_t type, uint32_t) {
  if (type == kTaskGetProfileData) Report(0);
  return 0;
}

int32_t CGetProfile::OnTaskError(int32_t type, int32_t, int32_t code) {
  // Report takes 0 for success, so an error that carries code 0 is passed on as 1.
  if (type == kTaskGetProfileData) Report(code != 0 ? code : 1);
  return 0;
}

void CGetProfile::Report(int32_t error) {
  std::u16string key;
  std::u16string name;
  {
    std::lock_guard<std::mutex> hold(lock_);
    key = product_key_;
    name = name_;
  }
  // Code 7002 becomes 7007002; the sum is made in 64 bits so that a large code cannot overflow a
  // signed int.
  SetLastError(key, error == 0 ? 0 : static_cast<int32_t>(int64_t{error} + kProfileErrorOffset));
  ProfileResultRecord record{};
  record.size = sizeof(record);
  record.success = error == 0 ? 1 : 0;
  record.code = error;
  CopyFullArray(name, record.name, std::size(record.name));
  if (error == 0) {
    // Starts from 1 and drops to 0 once the store yields the item, so success 1 with code 1 means
    // the item was not found.
    record.code = 1;
    std::pair<std::u16string, std::u16string> item;
    CProfileListImpl* store = CProfileListMgr::GetInstance().Find(key);
    if (store != nullptr && store->GetProfileItem(name, &item) != 0) {
      CopyFullArray(item.first, record.value, std::size(record.value));
      record.code = 0;
    }
  }
  // The run ends before the notice, so a listener can start the next read from within it.
  SetState(error == 0 ? kTaskDone : kTaskFailed);
  Notify(key, kNotifyProfileRead, &record, sizeof(record));
}

}  // namespace tolvid
