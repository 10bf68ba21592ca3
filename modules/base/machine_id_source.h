// What the common module's machine id is derived from: the system's own
// machine id and a SHA-256 digest, from the services of the target system.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vek_common {

// The system's machine id (trimmed), or "" when none is readable.
std::string SystemMachineId();

// The SHA-256 digest of `input`; false when the system cannot compute it.
bool Sha256(std::string_view input, std::array<uint8_t, 32>* digest);

}  // namespace vek_common
