#include "platform/file_version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/text.h"
#include "test_env.h"

namespace {

using platform::FixedFileInfo;
using platform::ParseFixedFileInfo;

// Stores the low byte first, so 0x8664 becomes 64 86. The string grows with zero bytes when the
// offset lies past its end.
void Put16(std::string* image, size_t at, uint16_t v) {
  if (image->size() < at + 2) image->resize(at + 2);
  (*image)[at] = static_cast<char>(v & 0xFF);
  (*image)[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string* image, size_t at, uint32_t v) {
  Put16(image, at, static_cast<uint16_t>(v & 0xFFFF));
  Put16(image, at + 2, static_cast<uint16_t>(v >> 16));
}

// Highest byte first: the shift runs 24, 16, 8, 0.
void Put32Be(std::string* image, size_t at, uint32_t v) {
  if (image->size() < at + 4) image->resize(at + 4);
  for (int i = 0; i < 4; ++i) (*image)[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// Reads in the host's byte order, which matches Put32 on a little-endian host. memcpy allows any
// alignment; the caller must keep at + 4 within the string.
uint32_t Get32(const std::string& image, size_t at) {
  uint32_t v;
  std::memcpy(&v, image.data() + at, 4);
  return v;
}

// The offsets of a small PE image that PeImage() builds.
struct PeLayout {
  static constexpr size_t kPeHeader = 0x40;
  static constexpr size_t kCoff = kPeHeader + 4;
  static constexpr size_t kOptional = kCoff + 20;
  // The section's address in memory differs from its offset in the file, so a parser has to
  // translate: RVA 0x1060 is file offset 0x260.
  static constexpr uint32_t kRsrcRva = 0x1000;
  static constexpr size_t kRsrcRaw = 0x200;
  // Inside the resource section:
  static constexpr size_t kRoot = 0;          // directory: RT_ICON, RT_VERSION
  // A directory is a 16-byte header with 8 bytes per entry. The root's two entries end at 32, the
  // name directory's single one at 56 and the language directory's at 80; the 16-byte data entry
  // ends at 96.
  static constexpr size_t kNameDir = 32;      // directory: one name
  static constexpr size_t kLangDir = 56;      // directory: one language
  static constexpr size_t kDataEntry = 80;    // data entry
  static constexpr size_t kVersionInfo = 96;  // VS_VERSIONINFO
  // 92 bytes: three 16-bit fields (6), the key of 15 characters with its terminator (32), 2 bytes
  // of padding up to offset 40, and 13 values of 4 bytes.
  static constexpr size_t kRsrcSize = kVersionInfo + 92;
  // The section table follows the optional header, which is 112 or 96 bytes plus 16 directories of
  // 8 bytes each.
  static size_t SectionTable(bool plus) { return kOptional + (plus ? 240 : 224); }
};

// A minimal PE image whose only section holds a version resource of
// 1.2.3.10 (file) and 5.6.7.8 (product); PE32+ when `plus`.
std::string PeImage(bool plus) {
  using L = PeLayout;
  std::string image(L::kRsrcRaw + 0x200, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  Put32(&image, 0x3C, L::kPeHeader);
  std::memcpy(&image[L::kPeHeader], "PE\0\0", 4);
  Put16(&image, L::kCoff, plus ? 0x8664 : 0x14C);
  Put16(&image, L::kCoff + 2, 1);                  // one section
  Put16(&image, L::kCoff + 16, plus ? 240 : 224);  // optional header size
  Put16(&image, L::kOptional, plus ? 0x20B : 0x10B);
  // The directory count sits in the 4 bytes just before the table, hence 108 and 92 in the next
  // line.
  const size_t directories = L::kOptional + (plus ? 112 : 96);
  Put32(&image, L::kOptional + (plus ? 108 : 92), 16);
  // Resources are directory number 2, so the entry starts at 2 * 8 = 16.
  Put32(&image, directories + 16, L::kRsrcRva);
  Put32(&image, directories + 20, L::kRsrcSize);
  const size_t section = L::SectionTable(plus);
  std::memcpy(&image[section], ".rsrc", 5);
  Put32(&image, section + 8, L::kRsrcSize);
  Put32(&image, section + 12, L::kRsrcRva);
  Put32(&image, section + 16, 0x200);
  Put32(&image, section + 20, L::kRsrcRaw);

  const size_t r = L::kRsrcRaw;
  Put16(&image, r + L::kRoot + 14, 2);  // two id entries
  Put32(&image, r + L::kRoot + 16, 3);  // RT_ICON first, pointing nowhere useful
  // The icon entry leads to a data entry one level early, so a parser that takes the first entry
  // without looking for type 16 goes wrong.
  Put32(&image, r + L::kRoot + 20, 0x80000000u | L::kLangDir);
  Put32(&image, r + L::kRoot + 24, 16);  // RT_VERSION
  // The high bit marks the offset of a subdirectory; without it the entry leads to a data entry.
  Put32(&image, r + L::kRoot + 28, 0x80000000u | L::kNameDir);
  Put16(&image, r + L::kNameDir + 14, 1);
  Put32(&image, r + L::kNameDir + 16, 1);
  Put32(&image, r + L::kNameDir + 20, 0x80000000u | L::kLangDir);
  Put16(&image, r + L::kLangDir + 14, 1);
  Put32(&image, r + L::kLangDir + 16, 0x409);
  Put32(&image, r + L::kLangDir + 20, L::kDataEntry);
  // This field is an RVA, while the directory offsets above count from the start of the section.
  Put32(&image, r + L::kDataEntry, L::kRsrcRva + L::kVersionInfo);
  Put32(&image, r + L::kDataEntry + 4, 92);

  const size_t v = r + L::kVersionInfo;
  Put16(&image, v, 92);
  Put16(&image, v + 2, 52);
  const std::u16string key = u"VS_VERSION_INFO";
  for (size_t i = 0; i < key.size(); ++i) Put16(&image, v + 6 + 2 * i, key[i]);
  // Values 2 and 3 hold the file version, 4 and 5 the product version, 16 bits per part:
  // 0x00010002 and 0x0003000A read as 1.2.3.10.
  const uint32_t fixed[13] = {0xFEEF04BD, 0x10000, 0x00010002, 0x0003000A, 0x00050006,
                              0x00070008, 0x3F,    0,          0x40004,    2,
                              0,          0,       0};
  for (int i = 0; i < 13; ++i) Put32(&image, v + 40 + 4 * i, fixed[i]);
  return image;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An existing file of that name is replaced. The stream is a temporary, closed at the end of its
// statement, so the bytes are on file before the path is returned.
std::string WriteTemp(const std::string& name, const std::string& bytes) {
  const std::string path = vektest::TempRoot() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::u16string VersionOf(const std::string& path) {
  return platform::FileVersionText(platform::Utf8ToUtf16(path));
}

TEST(PeVersion, ReadsTheFixedInfoOfPe32AndPe32Plus) {
  for (const bool plus : {false, true}) {
    const std::string path = WriteTemp(plus ? "plus.dll" : "pe32.dll", PeImage(plus));
    EXPECT_EQ(VersionOf(path), u"1.2.3.10") << plus;
    FixedFileInfo info{};
    ASSERT_TRUE(platform::ReadFixedFileInfo(platform::Utf8ToUtf16(path), &info));
    EXPECT_EQ(info.signature, 0xFEEF04BDu);
    EXPECT_EQ(info.product_version_ms, 0x00050006u);
    EXPECT_EQ(info.product_version_ls, 0x00070008u);
    EXPECT_EQ(info.file_type, 2u);
  }
}

TEST(PeVersion, EveryTruncationHasNoVersion) {
  const std::string image = PeImage(false);
  // 512 + 188 = 700 bytes, though the section header claims 512 raw bytes and so runs to 1024. An
  // image cut inside that unused tail must still be read.
  const size_t needed = PeLayout::kRsrcRaw + PeLayout::kRsrcSize;
  FixedFileInfo info;
  for (size_t n = 0; n < needed; ++n) {
    EXPECT_FALSE(ParseFixedFileInfo(std::string_view(image).substr(0, n), &info)) << n;
  }
  EXPECT_TRUE(ParseFixedFileInfo(std::string_view(image).substr(0, needed), &info));
}

TEST(PeVersion, CorruptFieldsHaveNoVersion) {
  using L = PeLayout;
  const size_t r = L::kRsrcRaw;
  const size_t section = L::SectionTable(false);
  // Each case damages one part of a valid image, so a failure names the check that is missing.
  // Several values are chosen to overflow: a data RVA of 0xFFFFFFF0 plus the size 92 wraps to 0x4C
  // in 32 bits, which a careless bounds check could accept.
  const struct {
    const char* name;
    std::function<void(std::string*)> corrupt;
  } cases[] = {
      {"header offset past the end", [](std::string* i) { Put32(i, 0x3C, 0xFFFFFFF0u); }},
      {"no PE signature", [](std::string* i) { (*i)[L::kPeHeader] = 'X'; }},
      {"unknown optional magic", [](std::string* i) { Put16(i, L::kOptional, 0x107); }},
      {"too few directories", [](std::string* i) { Put32(i, L::kOptional + 92, 2); }},
      {"optional header too short for the directory",
       [](std::string* i) { Put16(i, L::kCoff + 16, 96); }},
      {"resource RVA in no section",
       [](std::string* i) { Put32(i, L::kOptional + 96 + 16, 0x9000); }},
      {"section raw data past the end",
       [section](std::string* i) { Put32(i, section + 20, 0x7FFFFFF0u); }},
      {"no RT_VERSION entry", [r](std::string* i) { Put32(i, r + L::kRoot + 24, 24); }},
      {"huge entry count",
       [r](std::string* i) {
         // Named and id entries are counted in separate fields; together they claim 131,070
         // entries of 8 bytes in a section of 188.
         Put16(i, r + L::kRoot + 12, 0xFFFF);
         Put16(i, r + L::kRoot + 14, 0xFFFF);
       }},
      {"subdirectory outside the section",
       [r](std::string* i) { Put32(i, r + L::kRoot + 28, 0x8FFFFFF0u); }},
      {"directory pointing back at the root",
       [r](std::string* i) { Put32(i, r + L::kNameDir + 20, 0x80000000u); }},
      {"language level is a directory",
       [r](std::string* i) { Put32(i, r + L::kLangDir + 20, 0x80000000u | L::kLangDir); }},
      {"data size too small", [r](std::string* i) { Put32(i, r + L::kDataEntry + 4, 60); }},
      {"data RVA outside", [r](std::string* i) { Put32(i, r + L::kDataEntry, 0xFFFFFFF0u); }},
      {"wrong key", [r](std::string* i) { Put16(i, r + L::kVersionInfo + 6, 'W'); }},
      {"value length too small", [r](std::string* i) { Put16(i, r + L::kVersionInfo + 2, 8); }},
      {"length beyond data", [r](std::string* i) { Put16(i, r + L::kVersionInfo, 0x4000); }},
      {"wrong fixed signature",
       [r](std::string* i) { Put32(i, r + L::kVersionInfo + 40, 0xFEEF04BE); }},
  };
  for (const auto& c : cases) {
    // Built afresh for each case, so damage does not add up.
    std::string image = PeImage(false);
    c.corrupt(&image);
    FixedFileInfo info;
    EXPECT_FALSE(ParseFixedFileInfo(image, &info)) << c.name;
    EXPECT_EQ(VersionOf(WriteTemp("corrupt.dll", image)), u"0.0.0.0") << c.name;
  }
}

TEST(ElfVersion, TheBuiltLibraryCarriesTheProjectVersion) {
  const std::string library = vektest::StageDir() + "/libvekplatform.so";
  EXPECT_EQ(VersionOf(library), u"1.0.0.1");
  FixedFileInfo info{};
  ASSERT_TRUE(platform::ReadFixedFileInfo(platform::Utf8ToUtf16(library), &info));
  EXPECT_EQ(info.product_version_ms, 0x00010000u);
  EXPECT_EQ(info.product_version_ls, 0x00000001u);
  // The test program itself is not stamped.
  EXPECT_EQ(VersionOf(std::filesystem::read_symlink("/proc/self/exe").string()), u"0.0.0.0");
}

// The library's bytes with the version note's offset.
struct StampedLibrary {
  std::string bytes;
  // Offset just past the note's last byte, or 0 when the library holds no such note; the tests
  // assert on that before using it.
  size_t note_end = 0;
  StampedLibrary() {
    bytes = FileBytes(vektest::StageDir() + "/libvekplatform.so");
    // The note's name with its NUL, followed by the signature in little-endian order. The length
    // is explicit because the NUL would end the string early, and the two together are unlikely to
    // match any other use of the name.
    const std::string marker("VEK\0\xBD\x04\xEF\xFE", 8);
    const size_t at = bytes.find(marker);
    // 4 bytes of name and 52 of version data follow the match position.
    if (at != std::string::npos) note_end = at + 4 + 52;
  }
};

// Disables one route to the note at a time, then both. The note's bytes stay in the image
// throughout, so the last check also shows that the parser does not simply search for them.
TEST(ElfVersion, FoundThroughSectionsOrNoteSegmentsAlone) {
  const StampedLibrary lib;
  ASSERT_NE(lib.note_end, 0u);
  FixedFileInfo info;
  // No section headers: the note segment is used.
  std::string no_sections = lib.bytes;
  std::memset(&no_sections[40], 0, 8);  // e_shoff
  ASSERT_TRUE(ParseFixedFileInfo(no_sections, &info));
  EXPECT_EQ(info.file_version_ls, 1u);
  // No note segments: the named section is used.
  std::string no_segments = lib.bytes;
  const uint64_t ph_offset = Get32(no_segments, 32);
  // The count has 16 bits; the mask drops the neighbouring field that the 32-bit read picks up.
  const uint16_t ph_count = static_cast<uint16_t>(Get32(no_segments, 56) & 0xFFFF);
  for (uint16_t i = 0; i < ph_count; ++i) {
    // 56 is the size of an ELF64 program header, whose first field is the type.
    const size_t at = ph_offset + i * 56u;
    if (Get32(no_segments, at) == 4) Put32(&no_segments, at, 0);  // PT_NOTE -> PT_NULL
  }
  ASSERT_TRUE(ParseFixedFileInfo(no_segments, &info));
  // Neither: no version.
  std::memset(&no_segments[40], 0, 8);
  EXPECT_FALSE(ParseFixedFileInfo(no_segments, &info));
}

TEST(ElfVersion, TruncatedImagesNeverGiveAWrongVersion) {
  const StampedLibrary lib;
  ASSERT_NE(lib.note_end, 0u);
  const std::string_view all(lib.bytes);
  // Tries every length up to 64 bytes past the note, then moves in steps of 4093 to keep the
  // number of parses low. The odd step also makes cuts at unaligned offsets.
  for (size_t n = 0; n < all.size(); n += (n < lib.note_end + 64 ? 1 : 4093)) {
    FixedFileInfo info{};
    const bool found = ParseFixedFileInfo(all.substr(0, n), &info);
    // Before the note's end a version is impossible. Beyond it either answer is allowed, since a
    // cut may still lose the section headers, but a version that is found must be the right one.
    if (n < lib.note_end) {
      EXPECT_FALSE(found) << n;
    } else if (found) {
      EXPECT_EQ(info.file_version_ms, 0x00010000u) << n;
    }
  }
}

// Guards the total work, not only the result. One area holds about 1.4 million empty notes, and
// walking it again for each of 65,535 sections would mean some 90 billion steps.
TEST(ElfVersion, ManyNoteSectionsOverOneHugeAreaOfEmptyNotesEndWithoutAVersion) {
  // ELF64 LSB: 65535 section headers, all named ".note.vek.version" and of
  // type SHT_NOTE, every one over the same 16 MiB of empty 12-byte notes.
  constexpr size_t kHeaders = 64, kCount = 65535, kNames = kHeaders + kCount * 64;
  // The headers end at 4,194,304, the name table takes the next 32 bytes, and the notes fill the
  // rest.
  constexpr size_t kNotes = kNames + 32, kNotesSize = 16u << 20;
  std::string image(kNotes + kNotesSize, '\0');
  std::memcpy(&image[0],
              "\x7F"
              "ELF\x02\x01\x01",
              7);
  Put32(&image, 40, kHeaders);  // e_shoff
  Put16(&image, 58, 64);        // e_shentsize
  Put16(&image, 60, kCount);    // e_shnum
  Put16(&image, 62, 0);         // e_shstrndx: section 0 holds the names
  // Starts at offset 1, which every sh_name below refers to; the 18 bytes include the terminator.
  std::memcpy(&image[kNames + 1], ".note.vek.version", 18);
  for (size_t i = 0; i < kCount; ++i) {
    const size_t at = kHeaders + i * 64;
    Put32(&image, at, 1);                              // sh_name
    Put32(&image, at + 4, 7);                          // SHT_NOTE
    // Section 0 is the name table itself, so it alone points at the names.
    Put32(&image, at + 24, i == 0 ? kNames : kNotes);  // sh_offset
    Put32(&image, at + 32, i == 0 ? 32 : kNotesSize);  // sh_size
    Put32(&image, at + 48, 4);                         // sh_addralign
  }
  FixedFileInfo info;
  EXPECT_FALSE(ParseFixedFileInfo(image, &info));
  EXPECT_EQ(VersionOf(WriteTemp("many-notes.so", image)), u"0.0.0.0");
}

// The sizes add up to 152: header 52, program header 32, then at 84 the note with 12 bytes of
// header, 4 of name and 52 of data. Since the bytes are stored highest first, the parser must
// follow the byte order given in the header to read 2.3.4.5.
TEST(ElfVersion, BigEndian32BitImageWithANoteSegment) {
  // ELF32 MSB header, one PT_NOTE program header, the note.
  std::string image(152, '\0');
  std::memcpy(&image[0],
              "\x7F"
              "ELF\x01\x02\x01",
              7);
  Put32Be(&image, 28, 52);        // e_phoff
  // Two 16-bit fields written by hand, high byte first: 32 and 1.
  image[42] = 0, image[43] = 32;  // e_phentsize
  image[44] = 0, image[45] = 1;   // e_phnum
  Put32Be(&image, 52, 4);         // p_type PT_NOTE
  Put32Be(&image, 56, 84);        // p_offset
  Put32Be(&image, 68, 68);        // p_filesz
  Put32Be(&image, 80, 4);         // p_align
  Put32Be(&image, 84, 4);         // namesz
  Put32Be(&image, 88, 52);        // descsz
  Put32Be(&image, 92, 1);         // type
  std::memcpy(&image[96], "VEK", 4);
  const uint32_t fixed[13] = {0xFEEF04BD, 0x10000, 0x00020003, 0x00040005, 0, 0, 0,
                              0,          0,       1,          0,          0, 0};
  for (int i = 0; i < 13; ++i) Put32Be(&image, 100 + 4 * i, fixed[i]);
  EXPECT_EQ(VersionOf(WriteTemp("be.so", image)), u"2.3.4.5");
  // A note of another name or type is not the version.
  std::string other = image;
  other[96] = 'X';
  EXPECT_EQ(VersionOf(WriteTemp("be-other.so", other)), u"0.0.0.0");
  other = image;
  Put32Be(&other, 92, 2);
  EXPECT_EQ(VersionOf(WriteTemp("be-type.so", other)), u"0.0.0.0");
  // A descriptor size that runs past the segment.
  other = image;
  // Added to the data offset 100 in 32 bits, this size wraps to 84, back at the note's own start,
  // so an end computed that way would look valid.
  Put32Be(&other, 88, 0xFFFFFFF0u);
  EXPECT_EQ(VersionOf(WriteTemp("be-size.so", other)), u"0.0.0.0");
}

// Covers a missing file, a folder, an empty file, a text that starts like a PE image but ends
// before the header offset at 0x3C, a FIFO and an empty path.
TEST(FileVersion, FilesThatAreNoImagesHaveNoVersion) {
  const std::string root = vektest::TempRoot();
  EXPECT_EQ(VersionOf(root + "/missing.dll"), u"0.0.0.0");
  EXPECT_EQ(VersionOf(root), u"0.0.0.0");
  EXPECT_EQ(VersionOf(WriteTemp("empty.dll", "")), u"0.0.0.0");
  EXPECT_EQ(VersionOf(WriteTemp("text.dll", "MZ this is not an image")), u"0.0.0.0");
  const std::string fifo = root + "/fifo.dll";
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(VersionOf(fifo), u"0.0.0.0");  // refused without blocking
  EXPECT_EQ(platform::FileVersionText(u""), u"0.0.0.0");
}

}  // namespace
