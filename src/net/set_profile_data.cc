/*
 * Sends the profile text from the task context to the service. It has no reply step of its own, so
 * the base class alone handles the answer.
 */
#include "net/set_profile_data.h"

#include "net/reply_effects.h"
#include "net/request_signing.h"

namespace tolvid {

int32_t CSetProfileData::GetType() { return kTaskSetProfileData; }

void CSetProfileData::GetMethodParams(std::u16string* out) {
  *out = u"method=Profile.setUserProfile";
}

int32_t CSetProfileData::AddCallParams(std::u16string* params) {
  std::u16string profile;
  if (!ContextText(context(), kCtxProfile, &profile)) return 0;
  AppendParam(params, u"profile", profile);
  return 1;
}

}  // namespace tolvid
