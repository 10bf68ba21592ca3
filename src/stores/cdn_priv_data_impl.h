// The privilege catalogue store of a product key: every PrivilegeDefinition
// by privilege id, its data file "VekDataPv2.dat" and the privilege segment,
// which carries only the privileges whose show condition holds.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "stores/cdn_data.h"
#include "stores/cdn_data_mgr.h"
#include "stores/cdn_priv_data.h"
#include "stores/proc_share_data.h"

namespace tolvid {

class CCDNPrivDataImpl : public CCDNData, public CCDNPrivData {
 public:
  static constexpr int32_t kMaxPrivileges = 200;
  static constexpr int32_t kFirstId = 1000;

  CCDNPrivDataImpl() = default;
  ~CCDNPrivDataImpl() override;

  void Serialize(CSerializeArchive& archive) override;
  std::u16string GetFilePath() override;
  std::u16string GetWebFilePath() override;

  // Removes every privilege.
  void Clear();
  void SetVersion(const std::u16string& version) override { CCDNData::SetVersion(version); }
  void AddPriv(int32_t id, const PrivilegeDefinition& definition) override;
  int32_t GetPriv(int32_t id, PrivilegeDefinition* out) override;
  // Empties `out`, then appends every id held, ascending.
  void GetPrivIds(std::vector<int32_t>* out);
  // 1 when the definition's show condition (its conditionsExt, evaluated for
  // the product key "tolv") holds or is empty.
  static int32_t IsPrivShown(const PrivilegeDefinition& definition);
  // Publishes the shown privileges to the privilege segment; 1.
  int32_t OpenShareMem();

 private:
  std::map<int32_t, PrivilegeDefinition> privileges_;
  // Serialises publishes of this store; taken before the store lock.
  std::mutex publish_lock_;
  CProcShareData share_;
};

class CCDNPrivDataMgr : public CCDNDataMgr<CCDNPrivDataImpl> {
 public:
  static CCDNPrivDataMgr& GetInstance();
};

}  // namespace tolvid
