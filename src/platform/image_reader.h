// Bounded random access to the bytes of an executable image and the search
// for its fixed file information (the PE version resource, the ELF note),
// shared by the backends: pure code over whatever reader supplies the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_version.h"

namespace platform::internal {

// The most of an image that is read.
constexpr uint64_t kMaxImageBytes = 64u << 20;

// Random access to the bytes of an image, every read checked against its
// size. Reads past the end (or past kMaxImageBytes of a file) fail.
class ImageReader {
 public:
  virtual ~ImageReader() = default;
  virtual uint64_t Size() const = 0;
  virtual bool ReadBytes(uint64_t offset, void* out, size_t n) = 0;

  bool big_endian = false;

  bool U16(uint64_t offset, uint16_t* out) {
    unsigned char b[2];
    if (!ReadBytes(offset, b, 2)) return false;
    *out = big_endian ? static_cast<uint16_t>(b[0] << 8 | b[1])
                      : static_cast<uint16_t>(b[1] << 8 | b[0]);
    return true;
  }
  bool U32(uint64_t offset, uint32_t* out) {
    unsigned char b[4];
    if (!ReadBytes(offset, b, 4)) return false;
    *out = big_endian ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3])
                      : (uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]);
    return true;
  }
  bool U64(uint64_t offset, uint64_t* out) {
    uint32_t a, b;
    if (!U32(offset, &a) || !U32(offset + 4, &b)) return false;
    *out = big_endian ? (uint64_t{a} << 32 | b) : (uint64_t{b} << 32 | a);
    return true;
  }
  // A 32-bit field of an ELF32 image or a 64-bit field of an ELF64 image.
  bool Word(bool wide, uint64_t offset, uint64_t* out) {
    if (wide) return U64(offset, out);
    uint32_t v;
    if (!U32(offset, &v)) return false;
    *out = v;
    return true;
  }

 protected:
  bool InBounds(uint64_t offset, size_t n) const {
    return offset <= Size() && n <= Size() - offset;
  }
};

// Finds the fixed file information of a PE or ELF image; false when it has
// none or the image is malformed.
bool ParseImage(ImageReader& image, FixedFileInfo* info);

}  // namespace platform::internal
