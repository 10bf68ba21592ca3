// The profile list store of a product key: the user's profile items as the
// profile reply delivers them, in memory only. The operations the profile
// reply uses.
#pragma once

#include <string>

#include "stores/store_lookup.h"

namespace tolvid {

class CProfileList {
 public:
  // Removes every item.
  virtual void ClearProfile() = 0;
  // Inserts an item; a name already present keeps its earlier texts.
  virtual void AddProfileItem(const std::u16string& name, const std::u16string& value,
                              const std::u16string& second) = 0;

 protected:
  ~CProfileList() = default;
};

// The stores by product key, as their manager (CProfileListMgr) provides
// them.
inline CStoreLookup<CProfileList>& ProfileListStores() {
  static CStoreLookup<CProfileList> lookup;
  return lookup;
}

}  // namespace tolvid
