// The folders of a demo run: runtime, data, config and registry folders and
// the deployment settings file, all under one home folder, named to the
// library through its environment variables (VEK_RUNTIME_DIR, XDG_DATA_HOME,
// XDG_CONFIG_HOME, VEK_REGISTRY_DIR, VEK_DEPLOY_CONFIG). A temporary home is
// removed when the object goes; one given with --home is kept.
#pragma once

#include <string>

namespace vekexp {

class DemoHome {
 public:
  DemoHome() = default;
  DemoHome(const DemoHome&) = delete;
  DemoHome& operator=(const DemoHome&) = delete;
  ~DemoHome();

  // Uses `folder` (created when missing), or a new temporary folder when it
  // is empty; creates the subfolders and sets the environment. False with
  // `error` set when a folder cannot be made. Call before the library loads.
  bool Prepare(const std::string& folder, std::string* error);

  const std::string& root() const { return root_; }
  std::string runtime() const { return root_ + "/runtime"; }
  std::string data() const { return root_ + "/data"; }
  std::string config() const { return root_ + "/config"; }
  std::string registry() const { return root_ + "/registry"; }
  std::string deploy_config() const { return root_ + "/Config/tolvid_deploy.ini"; }
  std::string users_file() const { return root_ + "/users.txt"; }
  bool temporary() const { return temporary_; }

 private:
  std::string root_;
  bool temporary_ = false;
};

}  // namespace vekexp
