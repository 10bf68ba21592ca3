// The member message store of a product key: the operations the catalogue
// readers use.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/message_definition.h"
#include "stores/store_lookup.h"

namespace tolvid {

class CCDNMsgData {
 public:
  // Replaces the catalogue version the contents came from.
  virtual void SetVersion(const std::u16string& version) = 0;
  // Inserts a copy under `id` (no lower bound); an id already held keeps its
  // record; beyond 300 messages the record is dropped and logged.
  virtual void AddMessage(int32_t id, const MessageDefinition& definition) = 0;

 protected:
  ~CCDNMsgData() = default;
};

// The stores by product key, as their manager (CCDNMsgDataMgr) provides them.
inline CStoreLookup<CCDNMsgData>& CDNMsgDataStores() {
  static CStoreLookup<CCDNMsgData> lookup;
  return lookup;
}

}  // namespace tolvid
