/*
 * Keeps both editions under one mutex: Set replaces them in a single hold, while each getter locks
 * separately, so a Set can fall between two getter calls.
 */
#include "catalogue/active_catalogue_versions.h"

namespace tolvid {

ActiveCatalogueVersions& ActiveCatalogueVersions::GetInstance() {
  // Never deleted, so it outlives static destruction at exit.
  static ActiveCatalogueVersions* instance = new ActiveCatalogueVersions();
  return *instance;
}

void ActiveCatalogueVersions::Set(std::u16string_view task_edition,
                                  std::u16string_view privilege_edition) {
  std::lock_guard<std::mutex> hold(lock_);
  task_ = task_edition;
  privilege_ = privilege_edition;
}

std::u16string ActiveCatalogueVersions::TaskEdition() const {
  std::lock_guard<std::mutex> hold(lock_);
  return task_;
}

std::u16string ActiveCatalogueVersions::PrivilegeEdition() const {
  std::lock_guard<std::mutex> hold(lock_);
  return privilege_;
}

}  // namespace tolvid
