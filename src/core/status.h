// Status codes shared by the library's interfaces: operations return 1 for
// success and 0 for failure; task starts return 0, 1 or one of these.
#pragma once

#include <cstdint>

namespace tolvid {

inline constexpr int32_t kEInvalidArg = static_cast<int32_t>(0x80070057u);  // E_INVALIDARG
inline constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);        // E_FAIL

}  // namespace tolvid
