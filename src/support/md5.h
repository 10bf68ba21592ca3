// MD5 digests (RFC 1321) and their lower-case hexadecimal text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvid {

using Md5Digest = std::array<uint8_t, 16>;

// The MD5 digest of `length` bytes at `data`, through the system's
// cryptography (OpenSSL EVP on Linux, bcrypt on Windows); all zero when it
// offers no MD5.
Md5Digest Md5(const void* data, size_t length);

// 32 lower-case hexadecimal digits, "%02x" per byte in order.
std::string HexText(const Md5Digest& digest);

// HexText(Md5(bytes)).
std::string Md5Hex(std::string_view bytes);

}  // namespace tolvid
