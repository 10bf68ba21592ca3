// The percentile table store of a product key: how many users have how much
// experience, its data file "VekDataSv1.dat", and the "percent" property
// computed from an experience total.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stores/cdn_data.h"
#include "stores/cdn_data_mgr.h"
#include "stores/cdn_section_data.h"

namespace tolvid {

class CCDNSectionDataImpl : public CCDNData, public CCDNSectionData {
 public:
  void Serialize(CSerializeArchive& archive) override;
  std::u16string GetFilePath() override;

  void ClearSections() override;
  void AddSection(const PercentSection& section) override;
  int32_t Save() override;
  // The user's percentile for `exp` (2.0 to 99.99, single precision as the
  // table's arithmetic is), also written as "percent" (x 100, truncated).
  float UpdatePercent(int32_t exp);
  int32_t total();

 private:
  std::vector<PercentSection> sections_;
  int32_t total_ = 0;
};

class CSectionDataMgr : public CCDNDataMgr<CCDNSectionDataImpl> {
 public:
  static CSectionDataMgr& GetInstance();
};

}  // namespace tolvid
