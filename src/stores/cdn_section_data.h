// The percent table store of a product key: the operations the percent-table
// reader uses.
#pragma once

#include <cstdint>

#include "catalogue/percent_section.h"
#include "stores/store_lookup.h"

namespace tolvid {

class CCDNSectionData {
 public:
  // Removes every section; the running total of counts becomes 0.
  virtual void ClearSections() = 0;
  // Adds `count` to the running total and appends the section.
  virtual void AddSection(const PercentSection& section) = 0;
  // Writes the store to its data file, as its manager's Save of the store's
  // key does; 1 (a failed write gives a missing or incomplete file).
  virtual int32_t Save() = 0;

 protected:
  ~CCDNSectionData() = default;
};

// The stores by product key, as their manager (CSectionDataMgr) provides them.
inline CStoreLookup<CCDNSectionData>& CDNSectionDataStores() {
  static CStoreLookup<CCDNSectionData> lookup;
  return lookup;
}

}  // namespace tolvid
