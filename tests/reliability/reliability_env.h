// Shared pieces of the reliability tests: the account record the member
// service knows, a sign-in through the host interface awaited on a client
// window, and the catalogue ids a signed-in instance holds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "counting_window.h"
#include "net_test_env.h"
#include "platform/text.h"
#include "stores/cdn_priv_data_impl.h"
#include "stores/cdn_task_data_impl.h"
#include "tolvid/records.h"
#include "tolvid/tolvid.h"

namespace reltest {

inline constexpr char16_t kKey[] = u"tolv";

// The test account's record, as a host passes it to SignIn.
inline tolvid::UserAccountRecord Account() { return nettest::TestAccountRecord(); }

// Signs the account in and waits (pumping this thread, which must own the
// instance's window) for the sign-in's 791 on `client`; a record of size 0
// when none came within a minute.
inline tolvid::SignInResultRecord SignInAndWait(tolvid::IVekExpLogin* login,
                                                CountingWindow* client) {
  const size_t before = client->Count(tolvid::kNotifySignInResult);
  if (login->SignIn(kKey, Account(), 0) != 1) return {};
  if (!client->PumpUntil(tolvid::kNotifySignInResult, before + 1, std::chrono::seconds(60))) {
    return {};
  }
  tolvid::SignInResultRecord record{};
  const std::vector<uint8_t> bytes = client->Last(tolvid::kNotifySignInResult);
  std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof(record)));
  return record;
}

// The catalogue's task ids, without the online-time tasks and the rollover
// task: their awards follow rules of their own, and the track timer awards
// 1002 by itself once the day's online time is reached.
inline std::vector<int32_t> AwardableTaskIds() {
  std::vector<int32_t> ids;
  if (auto* tasks = tolvid::CCDNTaskDataMgr::GetInstance().Find(kKey)) tasks->GetTaskIds(&ids);
  std::vector<int32_t> out;
  for (int32_t id : ids) {
    if (id != 1002 && id != 1004 && id != 1009) out.push_back(id);
  }
  return out;
}

inline std::vector<int32_t> PrivilegeIds() {
  std::vector<int32_t> ids;
  if (auto* privs = tolvid::CCDNPrivDataMgr::GetInstance().Find(kKey)) privs->GetPrivIds(&ids);
  return ids;
}

}  // namespace reltest
