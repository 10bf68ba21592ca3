// A minimal 32-bit PE image whose version resource carries a chosen file
// and product version, for tests that read versions from real files.
#pragma once

#include <cstdint>
#include <string>

namespace vektest {

// The bytes of the image: file and product version a.b.c.d.
std::string PeImageWithVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d);

}  // namespace vektest
