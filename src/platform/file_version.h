// File versions: the fixed file information of a PE image's version resource
// (PE32 or PE32+: the first name and language of the RT_VERSION resource) or
// of an ELF image's note named "VEK" of type 1 (ELF32 or ELF64, either byte
// order: in the section ".note.vek.version", else in any note segment). Every
// read is bounded; a missing, truncated or malformed file has no version. On
// Windows ReadFixedFileInfo asks the system's version API (GetFileVersionInfoW);
// ParseFixedFileInfo is the same parser everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

// The 52-byte fixed file information (signature 0xFEEF04BD).
struct FixedFileInfo {
  uint32_t signature;
  uint32_t struc_version;
  uint32_t file_version_ms;
  uint32_t file_version_ls;
  uint32_t product_version_ms;
  uint32_t product_version_ls;
  uint32_t file_flags_mask;
  uint32_t file_flags;
  uint32_t file_os;
  uint32_t file_type;
  uint32_t file_subtype;
  uint32_t file_date_ms;
  uint32_t file_date_ls;
};
static_assert(sizeof(FixedFileInfo) == 52);

// Reads the fixed file information of a PE or ELF file; false when it has
// none or the file is malformed. Reads at most 64 MiB of the file.
VEK_PLATFORM_EXPORT bool ReadFixedFileInfo(std::u16string_view path, FixedFileInfo* info);

// "%d.%d.%d.%d" of the file version words, or "0.0.0.0".
VEK_PLATFORM_EXPORT std::u16string FileVersionText(std::u16string_view path);

// Parses a PE or ELF image held in memory, as ReadFixedFileInfo does.
VEK_PLATFORM_EXPORT bool ParseFixedFileInfo(std::string_view image, FixedFileInfo* info);

}  // namespace platform
