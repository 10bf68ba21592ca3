// The task and privilege editions that the next task-list and privilege-list
// URLs are built from: one pair for the process, shared by all product keys,
// both empty until the sign-in flow sets them.
#pragma once

#include <mutex>
#include <string>

namespace tolvid {

class ActiveCatalogueVersions {
 public:
  // The process-wide object, created on first use.
  static ActiveCatalogueVersions& GetInstance();

  ActiveCatalogueVersions() = default;
  ActiveCatalogueVersions(const ActiveCatalogueVersions&) = delete;
  ActiveCatalogueVersions& operator=(const ActiveCatalogueVersions&) = delete;

  // Replaces both editions; any thread.
  void Set(std::u16string_view task_edition, std::u16string_view privilege_edition);
  // Copies of the editions; any thread.
  std::u16string TaskEdition() const;
  std::u16string PrivilegeEdition() const;

 private:
  mutable std::mutex lock_;
  std::u16string task_;
  std::u16string privilege_;
};

}  // namespace tolvid
