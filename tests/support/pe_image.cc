/*
 * Builds the image in a zero-filled string by writing fields at fixed offsets, low byte first. The
 * headers lead to one resource section, whose directories lead to the version block. Fields not
 * written stay zero, and the Put helpers do no bounds checks, so offsets must stay inside the
 * string.
 */
#include "pe_image.h"

#include <cstring>

namespace vektest {
namespace {

void Put16(std::string* image, size_t at, uint16_t v) {
  (*image)[at] = static_cast<char>(v & 0xFF);
  (*image)[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string* image, size_t at, uint32_t v) {
  Put16(image, at, static_cast<uint16_t>(v & 0xFFFF));
  Put16(image, at + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace

std::string PeImageWithVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  // One section, .rsrc, holding: root directory (RT_VERSION) -> name
  // directory -> language directory -> data entry -> VS_VERSIONINFO.
  constexpr size_t kPeHeader = 0x40, kCoff = kPeHeader + 4, kOptional = kCoff + 20;
  constexpr uint32_t kRsrcRva = 0x1000;
  // Offsets within the section: each directory is a 16-byte header plus one 8-byte entry, hence
  // 24, 48 and 72, and the 16-byte data entry puts the version block at 88.
  constexpr size_t kRsrcRaw = 0x200, kNameDir = 24, kLangDir = 48, kDataEntry = 72,
                   kVersionInfo = 88, kRsrcSize = kVersionInfo + 92;
  std::string image(kRsrcRaw + 0x200, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  Put32(&image, 0x3C, kPeHeader);
  std::memcpy(&image[kPeHeader], "PE\0\0", 4);
  Put16(&image, kCoff, 0x14C);
  Put16(&image, kCoff + 2, 1);
  Put16(&image, kCoff + 16, 224);
  Put16(&image, kOptional, 0x10B);
  const size_t directories = kOptional + 96;
  Put32(&image, kOptional + 92, 16);
  Put32(&image, directories + 16, kRsrcRva);
  Put32(&image, directories + 20, kRsrcSize);
  const size_t section = kOptional + 224;
  std::memcpy(&image[section], ".rsrc", 5);
  Put32(&image, section + 8, kRsrcSize);
  Put32(&image, section + 12, kRsrcRva);
  Put32(&image, section + 16, 0x200);
  Put32(&image, section + 20, kRsrcRaw);
  const size_t r = kRsrcRaw;
  Put16(&image, r + 14, 1);
  Put32(&image, r + 16, 16);  // RT_VERSION
  // The high bit marks an offset to a further directory; the language entry below leaves it clear
  // because it points to the data entry.
  Put32(&image, r + 20, 0x80000000u | kNameDir);
  Put16(&image, r + kNameDir + 14, 1);
  Put32(&image, r + kNameDir + 16, 1);
  Put32(&image, r + kNameDir + 20, 0x80000000u | kLangDir);
  Put16(&image, r + kLangDir + 14, 1);
  Put32(&image, r + kLangDir + 16, 0x409);
  Put32(&image, r + kLangDir + 20, kDataEntry);
  // Unlike the directory offsets, this is an address in the loaded image: 0x1000 + 88 = 0x1058.
  Put32(&image, r + kDataEntry, kRsrcRva + kVersionInfo);
  Put32(&image, r + kDataEntry + 4, 92);
  const size_t v = r + kVersionInfo;
  Put16(&image, v, 92);
  Put16(&image, v + 2, 52);
  const std::u16string key = u"VS_VERSION_INFO";
  // The key's 15 characters and terminator take 32 bytes after the 6-byte header; two bytes of
  // padding then align the fixed part at 40, and 40 + 52 gives the length 92.
  for (size_t i = 0; i < key.size(); ++i) Put16(&image, v + 6 + 2 * i, key[i]);
  const uint32_t ms = (uint32_t{a} << 16) | b, ls = (uint32_t{c} << 16) | d;
  const uint32_t fixed[13] = {0xFEEF04BD, 0x10000, ms, ls, ms, ls, 0x3F, 0, 0x40004, 1, 0, 0, 0};
  for (int i = 0; i < 13; ++i) Put32(&image, v + 40 + 4 * i, fixed[i]);
  return image;
}

}  // namespace vektest
