// Entries that the base and utility modules' tables share.
#pragma once

#include <cstdint>

namespace vekbase {

// The table's interface version.
uint32_t InterfaceVersion();

// The module verification check of a file: 1 when accepted, else 0.
int32_t VerifyFile(const char16_t* path);

}  // namespace vekbase
