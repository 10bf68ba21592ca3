// The version store of a product key: the catalogue version record fetched
// at sign-in, in memory only. The operation the version reply uses.
#pragma once

#include "catalogue/catalogue_versions.h"
#include "stores/store_lookup.h"

namespace tolvid {

class CCDNVerData {
 public:
  // Replaces the whole version record (the further texts become empty).
  virtual void SetVersions(const CatalogueVersions& versions) = 0;

 protected:
  ~CCDNVerData() = default;
};

// The stores by product key, as their manager (CCDNVerDataMgr) provides them.
inline CStoreLookup<CCDNVerData>& CDNVerDataStores() {
  static CStoreLookup<CCDNVerData> lookup;
  return lookup;
}

}  // namespace tolvid
