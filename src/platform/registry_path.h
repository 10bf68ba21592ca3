// Registry key paths, read alike by every backend.
#pragma once

#include <string>
#include <string_view>

namespace platform::internal {

// The key path without leading, trailing and doubled separators:
// "\\Software\\\\Foo\\" -> "Software\\Foo".
std::u16string NormalizeKey(std::u16string_view key);

}  // namespace platform::internal
