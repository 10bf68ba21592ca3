// The privilege catalogue store of a product key: the operations the
// catalogue readers use.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/privilege_definition.h"
#include "stores/store_lookup.h"

namespace tolvid {

class CCDNPrivData {
 public:
  // Replaces the catalogue version the contents came from.
  virtual void SetVersion(const std::u16string& version) = 0;
  // Inserts a copy under `id`: ignored below 1000; an id already held keeps
  // its record; beyond 200 privileges the record is dropped and logged.
  virtual void AddPriv(int32_t id, const PrivilegeDefinition& definition) = 0;
  // 1 and a full copy when `id` is held, else 0 (out unchanged).
  virtual int32_t GetPriv(int32_t id, PrivilegeDefinition* out) = 0;

 protected:
  ~CCDNPrivData() = default;
};

// The stores by product key, as their manager (CCDNPrivDataMgr) provides them.
inline CStoreLookup<CCDNPrivData>& CDNPrivDataStores() {
  static CStoreLookup<CCDNPrivData> lookup;
  return lookup;
}

}  // namespace tolvid
