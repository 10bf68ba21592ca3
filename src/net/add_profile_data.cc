/*
 * Supplies the task type and the method text of one request.
 */
#include "net/add_profile_data.h"

namespace tolvid {

int32_t CAddProfileData::GetType() { return kTaskAddProfileData; }

void CAddProfileData::GetMethodParams(std::u16string* out) {
  *out = u"method=Profile.addUserProfile";
}

}  // namespace tolvid
