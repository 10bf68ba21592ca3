// The fixed file information of PE and ELF images, found in memory or
// through any bounded reader.
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/file_version.h"
#include "platform/image_reader.h"

namespace platform {
namespace {

using internal::ImageReader;
using internal::kMaxImageBytes;

constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;

// PE constants.
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kRtVersion = 16;
// In the data word of a resource entry, this bit set means the rest is the offset of a
// subdirectory; clear means the offset of a data entry, the leaf of the tree.
constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kResourceDirectorySize = 16;
constexpr size_t kResourceEntrySize = 8;
// VS_VERSIONINFO: three 16-bit words, the key "VS_VERSION_INFO" with its NUL
// (32 bytes), padding to 32 bits, then the fixed information.
constexpr uint64_t kVersionInfoValueOffset = 40;
constexpr char16_t kVersionInfoKey[] = u"VS_VERSION_INFO";

// ELF constants.
constexpr uint32_t kShtNote = 7;
constexpr uint32_t kPtNote = 4;
constexpr char kNoteSection[] = ".note.vek.version";
constexpr char kNoteName[] = "VEK";
constexpr uint32_t kNoteType = 1;
// Notes looked at in one image at most: real images carry a handful, and
// sections or segments that all point at one huge area of empty notes must
// not cost their product.
constexpr uint32_t kMaxNotesScanned = 1u << 16;

// Holds only a view, so the caller's bytes must outlive the reader.
class MemoryReader : public ImageReader {
 public:
  explicit MemoryReader(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadBytes(uint64_t offset, void* out, size_t n) override {
    if (!InBounds(offset, n)) return false;
    std::memcpy(out, bytes_.data() + offset, n);
    return true;
  }

 private:
  std::string_view bytes_;
};

// Reads the words one by one through U32, which converts them from the image's byte order to the
// host's. `info` is written only once all 13 are read and the signature matches.
bool ReadFixedInfoAt(ImageReader& image, uint64_t offset, FixedFileInfo* info) {
  uint32_t words[13];
  for (int i = 0; i < 13; ++i) {
    if (!image.U32(offset + 4u * static_cast<unsigned>(i), &words[i])) return false;
  }
  if (words[0] != kFixedInfoSignature) return false;
  static_assert(sizeof(words) == sizeof(FixedFileInfo));
  std::memcpy(info, words, sizeof(words));
  return true;
}

// ---- PE ----

struct PeSection {
  uint32_t virtual_address;
  uint32_t virtual_size;
  uint32_t raw_size;
  uint32_t raw_pointer;
};

// Goes from the PE header over the section table and the three levels of the resource tree to the
// version block. FindVersion fills sections_ and the resource range that the private helpers rely
// on, so it must run first, and once per object since it appends.
class PeImage {
 public:
  explicit PeImage(ImageReader& image) : image_(image) {}

  bool FindVersion(FixedFileInfo* info) {
    uint32_t pe_offset;
    uint32_t signature;
    if (!image_.U32(0x3C, &pe_offset) || !image_.U32(pe_offset, &signature) ||
        signature != 0x00004550u) {  // "PE\0\0"
      return false;
    }
    // Widened to 64 bits before adding, so a pe_offset near 4 GiB cannot wrap to a small offset
    // that would pass the bounds check.
    const uint64_t coff = uint64_t{pe_offset} + 4;
    uint16_t section_count, optional_size, magic;
    if (!image_.U16(coff + 2, &section_count) || !image_.U16(coff + 16, &optional_size)) {
      return false;
    }
    const uint64_t optional = coff + 20;
    if (!image_.U16(optional, &magic)) return false;
    uint64_t count_offset, directories;
    // PE32+ has wider fields ahead of the data directories, which puts both the directory count
    // and the directories 16 bytes further on than in PE32.
    if (magic == kPe32Magic) {
      count_offset = optional + 92;
      directories = optional + 96;
    } else if (magic == kPe32PlusMagic) {
      count_offset = optional + 108;
      directories = optional + 112;
    } else {
      return false;
    }
    uint32_t directory_count, resource_rva, resource_size;
    const uint64_t resource_entry = directories + 8 * kResourceDirectoryIndex;
    // The count must be at least 3 for index 2 to exist, and the entry must also end inside the
    // declared optional header. For PE32 it ends at 96 + 16 + 8 = 120, so a smaller optional_size
    // is refused.
    if (!image_.U32(count_offset, &directory_count) || directory_count <= kResourceDirectoryIndex ||
        resource_entry + 8 > optional + optional_size ||
        !image_.U32(resource_entry, &resource_rva) ||
        !image_.U32(resource_entry + 4, &resource_size) || resource_rva == 0 ||
        resource_size == 0) {
      return false;
    }
    // The section table starts where the declared optional header ends, so its place depends on
    // optional_size and not on the PE kind.
    const uint64_t section_table = optional + optional_size;
    for (uint16_t i = 0; i < section_count; ++i) {
      const uint64_t at = section_table + uint64_t{i} * kSectionHeaderSize;
      PeSection s;
      if (!image_.U32(at + 8, &s.virtual_size) || !image_.U32(at + 12, &s.virtual_address) ||
          !image_.U32(at + 16, &s.raw_size) || !image_.U32(at + 20, &s.raw_pointer)) {
        return false;
      }
      sections_.push_back(s);
    }
    // The resource tree: offsets inside it are relative to its start and must
    // stay inside its directory entry's size.
    uint64_t resource_base;
    // From here on, offsets in the tree are checked against resource_size_ alone. That works
    // because the whole directory is shown here to lie in one section's raw data.
    if (!RvaToOffset(resource_rva, resource_size, &resource_base)) return false;
    resource_base_ = resource_base;
    resource_size_ = resource_size;

    uint32_t entry;
    // The three levels are type, name and language. The first two must lead to a subdirectory and
    // the last to a leaf, so the descent has a fixed depth and offsets that form a loop cannot
    // trap it.
    if (!FindEntry(0, true, &entry) || (entry & kHighBit) == 0) return false;  // type
    if (!FindEntry(entry & ~kHighBit, false, &entry) || (entry & kHighBit) == 0) return false;
    if (!FindEntry(entry & ~kHighBit, false, &entry) || (entry & kHighBit) != 0) return false;
    uint32_t data_rva, data_size;
    // The leaf gives the data's place as an RVA, not as an offset within the tree, so it goes
    // through RvaToOffset again.
    if (!ResourceU32(entry, &data_rva) || !ResourceU32(entry + 4, &data_size)) return false;
    uint64_t data;
    if (data_size < kVersionInfoValueOffset + sizeof(FixedFileInfo) ||
        !RvaToOffset(data_rva, data_size, &data)) {
      return false;
    }
    return ParseVersionInfo(data, data_size, info);
  }

 private:
  // The file offset of `size` bytes at an RVA, all inside one section's raw
  // data.
  bool RvaToOffset(uint32_t rva, uint32_t size, uint64_t* offset) const {
    for (const PeSection& s : sections_) {
      if (rva < s.virtual_address) continue;
      const uint64_t delta = uint64_t{rva} - s.virtual_address;
      // Compared with raw_size, as only raw data has bytes in the file. With virtual_address
      // 0x1000, raw_pointer 0x400 and raw_size 0x200, RVA 0x1010 and size 0x20 give delta 0x10 and
      // file offset 0x410; size 0x200 at that RVA would be refused.
      if (delta + size <= s.raw_size) {
        *offset = uint64_t{s.raw_pointer} + delta;
        return true;
      }
    }
    return false;
  }

  bool ResourceU32(uint64_t relative, uint32_t* out) {
    if (relative + 4 > resource_size_) return false;
    return image_.U32(resource_base_ + relative, out);
  }

  // In the resource directory at `relative`: the entry with id RT_VERSION
  // (want_version), else the first entry. Gives the entry's data word.
  bool FindEntry(uint64_t relative, bool want_version, uint32_t* data) {
    uint16_t named, ids;
    if (relative + kResourceDirectorySize > resource_size_ ||
        !image_.U16(resource_base_ + relative + 12, &named) ||
        !image_.U16(resource_base_ + relative + 14, &ids)) {
      return false;
    }
    // The whole entry array must lie inside the resource data. Type ids
    // follow the named entries.
    const uint32_t total = uint32_t{named} + ids;
    if (relative + kResourceDirectorySize + uint64_t{total} * kResourceEntrySize > resource_size_) {
      return false;
    }
    // Starting at `named` skips the entries identified by a string. An empty directory never
    // enters the loop and yields false. `data` is also overwritten by entries that do not match,
    // so it has meaning only on true.
    for (uint32_t i = want_version ? named : 0; i < total; ++i) {
      const uint64_t at = relative + kResourceDirectorySize + uint64_t{i} * kResourceEntrySize;
      uint32_t name;
      if (!ResourceU32(at, &name) || !ResourceU32(at + 4, data)) return false;
      if (!want_version || name == kRtVersion) return true;
    }
    return false;
  }

  bool ParseVersionInfo(uint64_t data, uint32_t size, FixedFileInfo* info) {
    uint16_t length, value_length;
    // The block's own length must cover 40 + 52 = 92 bytes and stay within the size given by the
    // resource leaf.
    if (!image_.U16(data, &length) || !image_.U16(data + 2, &value_length) ||
        length < kVersionInfoValueOffset + sizeof(FixedFileInfo) || length > size ||
        value_length < sizeof(FixedFileInfo)) {
      return false;
    }
    // The comparison includes the closing NUL: 16 units from offset 6 to 38, which padding then
    // brings to 40, where the fixed information starts.
    for (size_t i = 0; i < std::size(kVersionInfoKey); ++i) {
      uint16_t c;
      if (!image_.U16(data + 6 + 2 * i, &c) || c != kVersionInfoKey[i]) return false;
    }
    return ReadFixedInfoAt(image_, data + kVersionInfoValueOffset, info);
  }

  ImageReader& image_;
  std::vector<PeSection> sections_;
  uint64_t resource_base_ = 0;
  uint64_t resource_size_ = 0;
};

// ---- ELF ----

uint64_t AlignUp(uint64_t v, uint64_t align) { return (v + align - 1) / align * align; }

// Looks for the version note among the notes of [offset, offset + size),
// each note taken from *budget; false once it is spent.
bool ScanNotes(ImageReader& image, uint64_t offset, uint64_t size, uint64_t alignment,
               uint32_t* budget, FixedFileInfo* info) {
  // Any alignment other than 8, including 0 and 1, is treated as 4.
  const uint64_t align = alignment == 8 ? 8 : 4;
  if (offset > image.Size() || size > image.Size() - offset) return false;
  uint64_t pos = 0;
  // Each turn needs a full 12-byte header and moves pos on by at least that much, so the loop ends
  // even when the name and descriptor sizes are zero.
  while (pos + 12 <= size) {
    if (*budget == 0) return false;
    --*budget;
    uint32_t name_size, desc_size, type;
    if (!image.U32(offset + pos, &name_size) || !image.U32(offset + pos + 4, &desc_size) ||
        !image.U32(offset + pos + 8, &type)) {
      return false;
    }
    const uint64_t name_at = pos + 12;
    const uint64_t desc_at = name_at + AlignUp(name_size, align);
    const uint64_t next = desc_at + AlignUp(desc_size, align);
    // Tests the descriptor without its padding, so a last note whose padding is cut off still
    // counts. With alignment 4, a 4-byte name and a 52-byte descriptor, the descriptor is at 16
    // and the next note at 68.
    if (desc_at + desc_size > size) return false;
    if (name_size == sizeof(kNoteName) && type == kNoteType && desc_size == sizeof(FixedFileInfo)) {
      char name[sizeof(kNoteName)];
      if (image.ReadBytes(offset + name_at, name, sizeof(name)) &&
          std::memcmp(name, kNoteName, sizeof(name)) == 0) {
        // The first note with the right name, type and size decides this scan, even if its
        // signature turns out wrong.
        return ReadFixedInfoAt(image, offset + desc_at, info);
      }
    }
    pos = next;
  }
  return false;
}

bool FindElfVersion(ImageReader& image, FixedFileInfo* info) {
  unsigned char ident[16];
  if (!image.ReadBytes(0, ident, sizeof(ident))) return false;
  const bool wide = ident[4] == 2;
  if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2) || ident[6] != 1) {
    return false;
  }
  // Must be set before the first multi-byte read below, because U16, U32 and U64 pick their byte
  // order from it.
  image.big_endian = ident[5] == 2;
  // One budget serves the section search and the segment search together.
  uint32_t budget = kMaxNotesScanned;
  uint64_t ph_offset, sh_offset;
  uint16_t ph_size, ph_count, sh_size, sh_count, sh_names;
  const uint64_t fields = wide ? 54 : 42;
  if (!image.Word(wide, wide ? 32 : 28, &ph_offset) ||
      !image.Word(wide, wide ? 40 : 32, &sh_offset) || !image.U16(fields, &ph_size) ||
      !image.U16(fields + 2, &ph_count) || !image.U16(fields + 4, &sh_size) ||
      !image.U16(fields + 6, &sh_count) || !image.U16(fields + 8, &sh_names)) {
    return false;
  }
  // The named section first.
  const uint16_t min_sh_size = wide ? 64 : 40;
  if (sh_offset != 0 && sh_size >= min_sh_size && sh_names < sh_count) {
    auto section = [&](uint32_t i, uint32_t* name, uint32_t* type, uint64_t* offset, uint64_t* size,
                       uint64_t* align) {
      const uint64_t at = sh_offset + uint64_t{i} * sh_size;
      return image.U32(at, name) && image.U32(at + 4, type) &&
             image.Word(wide, at + (wide ? 24 : 16), offset) &&
             image.Word(wide, at + (wide ? 32 : 20), size) &&
             image.Word(wide, at + (wide ? 48 : 32), align);
    };
    uint32_t name, type;
    uint64_t names_offset, names_size, align;
    if (section(sh_names, &name, &type, &names_offset, &names_size, &align)) {
      for (uint32_t i = 0; i < sh_count; ++i) {
        uint64_t offset, size;
        // An unreadable section header ends only this search; the note segments are still tried.
        if (!section(i, &name, &type, &offset, &size, &align)) break;
        // The name must fit in the string table with its NUL, 18 bytes in all. Comparing the NUL
        // too keeps out longer names that merely begin the same way.
        if (type != kShtNote || uint64_t{name} + sizeof(kNoteSection) > names_size) continue;
        char text[sizeof(kNoteSection)];
        if (image.ReadBytes(names_offset + name, text, sizeof(text)) &&
            std::memcmp(text, kNoteSection, sizeof(text)) == 0 &&
            ScanNotes(image, offset, size, align, &budget, info)) {
          return true;
        }
      }
    }
  }
  // Then every note segment (an image without section headers).
  const uint16_t min_ph_size = wide ? 56 : 32;
  if (ph_offset == 0 || ph_size < min_ph_size) return false;
  for (uint32_t i = 0; i < ph_count; ++i) {
    const uint64_t at = ph_offset + uint64_t{i} * ph_size;
    uint32_t type;
    uint64_t offset, size, align;
    if (!image.U32(at, &type) || !image.Word(wide, at + (wide ? 8 : 4), &offset) ||
        !image.Word(wide, at + (wide ? 32 : 16), &size) ||
        !image.Word(wide, at + (wide ? 48 : 28), &align)) {
      return false;
    }
    if (type == kPtNote && ScanNotes(image, offset, size, align, &budget, info)) return true;
  }
  return false;
}

}  // namespace

namespace internal {

// Chooses the parser by the leading magic bytes. The result is collected in `found`, so the
// caller's `info` stays untouched on failure.
bool ParseImage(ImageReader& image, FixedFileInfo* info) {
  unsigned char magic[4];
  if (info == nullptr || !image.ReadBytes(0, magic, sizeof(magic))) return false;
  FixedFileInfo found;
  bool ok = false;
  if (magic[0] == 'M' && magic[1] == 'Z') {
    PeImage pe(image);
    ok = pe.FindVersion(&found);
  } else if (magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F') {
    ok = FindElfVersion(image, &found);
  }
  if (ok) *info = found;
  return ok;
}

}  // namespace internal

bool ParseFixedFileInfo(std::string_view image, FixedFileInfo* info) {
  // An oversized image is cut, not refused: it still parses if everything needed lies in the first
  // 64 MiB.
  if (image.size() > kMaxImageBytes) image = image.substr(0, kMaxImageBytes);
  MemoryReader reader(image);
  return internal::ParseImage(reader, info);
}

}  // namespace platform
