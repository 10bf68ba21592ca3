/*
 * Replaces and copies out the version record under the store's own lock, so a reader gets one
 * whole record, never a mix.
 */
#include "stores/cdn_ver_data_impl.h"

namespace tolvid {

TOLVID_DEFINE_STORE_MANAGER(CCDNVerDataMgr)

void CCDNVerDataImpl::SetVersions(const CatalogueVersions& versions) {
  std::lock_guard<CJXMutex> guard(*this);
  versions_ = versions;
  for (std::u16string& text : further_) text.clear();
}

void CCDNVerDataImpl::GetVersions(CatalogueVersions* out) {
  std::lock_guard<CJXMutex> guard(*this);
  *out = versions_;
}

}  // namespace tolvid
