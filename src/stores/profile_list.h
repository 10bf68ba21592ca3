// The profile list store of a product key: the user's profile items as the
// profile reply delivers them, in memory only.
#pragma once

#include <string>

namespace tolvid {

class CProfileList {
 public:
  virtual ~CProfileList() = default;
  // Removes every item.
  virtual void ClearProfile() = 0;
};

// The store of the product key when it exists (creates nothing); null
// otherwise.
CProfileList* FindProfileList(const std::u16string& product_key);

}  // namespace tolvid
