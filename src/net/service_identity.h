// What every request says about this installation: the library's own file
// version and the machine identifier, each found once per process.
#pragma once

#include <string>

namespace tolvid {

// "%d.%d.%d.%d" of the library's own file, "0.0.0.0" when unknown.
const std::u16string& OwnVersionText();

// The machine identifier; empty when the common object has none, and then
// requests carry no "mid".
const std::u16string& MachineIdText();

}  // namespace tolvid
