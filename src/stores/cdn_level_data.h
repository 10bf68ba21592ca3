// The level table store of a product key: the operations the level-table
// reader uses.
#pragma once

#include <cstdint>

#include "catalogue/level_entry.h"
#include "stores/store_lookup.h"

namespace tolvid {

class CCDNLevelData {
 public:
  // Inserts a copy under `id`; an id already held keeps its entry.
  virtual void AddLevel(int32_t id, const LevelEntry& entry) = 0;
  // Writes the store to its data file, as its manager's Save of the store's
  // key does; 1 (a failed write gives a missing or incomplete file).
  virtual int32_t Save() = 0;

 protected:
  ~CCDNLevelData() = default;
};

// The stores by product key, as their manager (CCDNLevelDataMgr) provides
// them.
inline CStoreLookup<CCDNLevelData>& CDNLevelDataStores() {
  static CStoreLookup<CCDNLevelData> lookup;
  return lookup;
}

}  // namespace tolvid
