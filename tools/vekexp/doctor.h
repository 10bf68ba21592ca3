// vekexp doctor: the checks of an installation, each with what was found and,
// when it fails, how to fix it.
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

#include "console.h"

namespace vekexp {

struct DoctorCheck {
  std::string name;  // "install folder", "module VekNetUL.so", ...
  bool ok = false;
  std::string detail;  // what was found
  std::string fix;     // how to fix it (failures only)
};

class Doctor {
 public:
  // library: the libvekexplogin.so whose installation is checked.
  explicit Doctor(std::string library) : library_(std::move(library)) {}

  // Runs every check, in order.
  void Run();

  const std::vector<DoctorCheck>& checks() const { return checks_; }
  bool ok() const;
  // Prints each check as an event.
  void Print(const Console& console) const;

 private:
  void CheckLibrary();
  void CheckInstallFolder();
  void CheckFolders();
  void CheckDeploySettings();
  void CheckModules();
  void CheckService();
  void Add(std::string name, bool ok, std::string detail, std::string fix = "");

  std::string library_;
  std::string install_folder_;
  std::string deploy_config_;
  bool deploy_readable_ = false;
  std::vector<DoctorCheck> checks_;
};

}  // namespace vekexp
