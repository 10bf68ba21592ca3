// The version store of a product key: the catalogue version record fetched
// at sign-in and four further texts nothing fills. Memory only.
#pragma once

#include <array>
#include <string>

#include "stores/cdn_data.h"
#include "stores/cdn_data_mgr.h"
#include "stores/cdn_ver_data.h"

namespace tolvid {

class CCDNVerDataImpl : public CCDNData, public CCDNVerData {
 public:
  // Replaces the record (the further texts become empty).
  void SetVersions(const CatalogueVersions& versions) override;
  // Copies the record out.
  void GetVersions(CatalogueVersions* out);

 private:
  CatalogueVersions versions_;
  std::array<std::u16string, 4> further_;
};

class CCDNVerDataMgr : public CCDNDataMgr<CCDNVerDataImpl> {
 public:
  static CCDNVerDataMgr& GetInstance();
};

}  // namespace tolvid
