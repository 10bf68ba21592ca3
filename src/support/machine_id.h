// The suite's common object and the machine identifier that service requests
// carry as "mid".
#pragma once

#include <string>

#include "abi/base_modules_abi.h"

namespace tolvid {

// The machine id when there is no common object.
inline constexpr char16_t kNoMachineId[] = u"nomid";

// The common object of "VekCommon" in the install folder: needs the base
// module loaded and the common module to pass the verification check. Kept
// once found; null on failure, and a later call tries again.
IVekCommon* GetCommonInstance();

// The machine identifier (at most 1023 code units), found on the first call
// and kept: the common object's answer (empty when it has no id or fails),
// or "nomid" when there is no common object.
std::u16string GetMachineId();

}  // namespace tolvid
