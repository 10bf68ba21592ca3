// Connects the lookups through which other subsystems reach the stores
// (stores/store_lookup.h) to the store managers. Both Find and GetOrCreate
// reach the manager's GetData: a store is created by its first request
// whoever makes it, so a status reply or a catalogue reader that arrives
// before anything else asked for the store still has one to fill.
#pragma once

namespace tolvid {

// Installs every store lookup; any thread, any number of times.
void InstallStoreManagers();

}  // namespace tolvid
