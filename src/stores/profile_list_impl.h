// The profile list store of a product key: the user's profile items by name
// (case-sensitive), each a value and a second text. Memory only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "stores/cdn_data.h"
#include "stores/cdn_data_mgr.h"
#include "stores/profile_list.h"

namespace tolvid {

class CProfileListImpl : public CCDNData, public CProfileList {
 public:
  void Serialize(CSerializeArchive&) override {}

  void ClearProfile() override;
  void AddProfileItem(const std::u16string& name, const std::u16string& value,
                      const std::u16string& second) override;
  // 1 and copies of both texts when the item is held, else 0.
  int32_t GetProfileItem(const std::u16string& name,
                         std::pair<std::u16string, std::u16string>* out);

 private:
  std::map<std::u16string, std::pair<std::u16string, std::u16string>> items_;
};

class CProfileListMgr : public CCDNDataMgr<CProfileListImpl> {
 public:
  static CProfileListMgr& GetInstance();
};

}  // namespace tolvid
