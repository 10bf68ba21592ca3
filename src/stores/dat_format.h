// The format of a store's data file (".dat"), all integers little-endian:
//
//   offset  size  content
//   0       4     magic, the ASCII bytes "tvid"
//   4       4     format word, 0 (a load refuses any other value)
//   8       4     payload length L in bytes
//   12      4     0
//   16      16    MD5 digest of the L payload bytes
//   32      16    zero
//   48      L     payload
//   48+L    16    trailer, zero when written, read and ignored on load
//
// The file is exactly L + 64 bytes. The payload is a sequence of items, each
// at a multiple of 4 from the payload start: an integer (4 bytes); a block (an
// unsigned 32-bit byte count n, the n bytes, zero bytes up to the next
// multiple of 4); a string (a block of the UTF-16LE code units and one zero
// unit, n = 2 x length + 2). Every payload ends with an integer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tolvid::dat {

static_assert(std::endian::native == std::endian::little, "the file layouts are little-endian");

inline constexpr char kMagic[4] = {'t', 'v', 'i', 'd'};
inline constexpr uint32_t kFormatWord = 0;
inline constexpr uint32_t kHeaderSize = 48;
inline constexpr uint32_t kTrailerSize = 16;
// Header and trailer around the payload.
inline constexpr uint32_t kFrameSize = kHeaderSize + kTrailerSize;
// Saves stage the payload in one buffer of this size; what does not fit is
// left out of the file.
inline constexpr uint32_t kStagingSize = 1048576;
// Larger files are refused unread.
inline constexpr uint64_t kMaxFileSize = 67108864;

#pragma pack(push, 1)
struct FileHeader {
  char magic[4];
  uint32_t format;
  uint32_t payloadLength;
  uint32_t zero1;
  uint8_t digest[16];
  uint8_t zero2[16];
};
#pragma pack(pop)

static_assert(sizeof(FileHeader) == kHeaderSize);
static_assert(offsetof(FileHeader, magic) == 0);
static_assert(offsetof(FileHeader, format) == 4);
static_assert(offsetof(FileHeader, payloadLength) == 8);
static_assert(offsetof(FileHeader, zero1) == 12);
static_assert(offsetof(FileHeader, digest) == 16);
static_assert(offsetof(FileHeader, zero2) == 32);
static_assert(std::is_trivially_copyable_v<FileHeader>);
static_assert(std::is_standard_layout_v<FileHeader>);

// n rounded up to a multiple of 4 (as a 64-bit value, so no count overflows).
constexpr uint64_t Padded(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

}  // namespace tolvid::dat
