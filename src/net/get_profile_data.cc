#include "net/get_profile_data.h"

#include "net/json_reply.h"
#include "platform/text.h"
#include "stores/profile_list.h"

namespace tolvid {

int32_t CGetProfileData::GetType() { return kTaskGetProfileData; }

void CGetProfileData::GetMethodParams(std::u16string* out) {
  *out = u"method=Profile.getUserProfile";
}

void CGetProfileData::OnReply(const Json::Value& root, uint32_t request_id) {
  if (CProfileList* store = ProfileListStores().Find(product_key())) {
    store->ClearProfile();
    const Json::Value* data = Member(root, "data");
    if (data != nullptr && data->isObject()) {
      // Object members iterate in byte order of their names.
      for (auto it = data->begin(); it != data->end(); ++it) {
        // A string as text, a signed integer in the 32-bit range as its
        // decimal text; anything else (an integer out of that range too) is
        // kept with empty text.
        std::u16string value;
        int32_t number = 0;
        if (!ReadString(&*it, &value) && ReadSignedInt(&*it, &number)) {
          value = platform::ToWide(number);
        }
        store->AddProfileItem(platform::Utf8ToUtf16(it.name()), value, u"");
      }
    }
  }
  CHttpBaseTask::OnReply(root, request_id);
}

}  // namespace tolvid
