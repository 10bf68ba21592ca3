/*
 * Keeps profile items in a map under the store's own lock; the clear and each insert lock
 * separately, so a reader in between can see a partly filled list.
 */
#include "stores/profile_list_impl.h"

namespace tolvid {

TOLVID_DEFINE_STORE_MANAGER(CProfileListMgr)

void CProfileListImpl::ClearProfile() {
  std::lock_guard<CJXMutex> guard(*this);
  items_.clear();
}

void CProfileListImpl::AddProfileItem(const std::u16string& name, const std::u16string& value,
                                      const std::u16string& second) {
  std::lock_guard<CJXMutex> guard(*this);
  // emplace leaves a held entry untouched, so new texts take effect only after ClearProfile.
  items_.emplace(name, std::make_pair(value, second));
}

int32_t CProfileListImpl::GetProfileItem(const std::u16string& name,
                                         std::pair<std::u16string, std::u16string>* out) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = items_.find(name);
  if (it == items_.end()) return 0;
  *out = it->second;
  return 1;
}

}  // namespace tolvid
