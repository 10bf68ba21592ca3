/*
 * Looks up each text on its first call and keeps it in a heap string that is never deleted, so
 * returned references stay valid even during process exit.
 */
#include "net/service_identity.h"

#include "support/file_versions.h"
#include "support/install_paths.h"
#include "support/machine_id.h"

namespace tolvid {

const std::u16string& OwnVersionText() {
  static const std::u16string* version =
      new std::u16string(GetFileVersion(GetOwnModulePath().c_str()));
  return *version;
}

const std::u16string& MachineIdText() {
  static const std::u16string* machine_id = new std::u16string(GetMachineId());
  return *machine_id;
}

}  // namespace tolvid
