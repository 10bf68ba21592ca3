// Connects the lookups through which other subsystems reach the stores
// (stores/store_lookup.h) to the store managers: Find finds a store that
// exists, GetOrCreate is the manager's GetData.
#pragma once

namespace tolvid {

// Installs every store lookup; any thread, any number of times.
void InstallStoreManagers();

}  // namespace tolvid
