#include "property_key.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text.h"

namespace expdata {
namespace {

// The scans below return the name's length (the index of its NUL), or
// kMaxNameBytes + 1 when none of its first kMaxNameBytes + 1 code units is
// NUL. They copy the units before the NUL, narrowed to bytes, to out[0..] and
// set *wide when one of them is not ASCII (its narrowed byte is then wrong).

// One code unit at a time: for names at odd addresses and targets without
// SSE2.
[[maybe_unused]] size_t ScanUnits(const char16_t* name, char* out, bool* wide) {
  char16_t high = 0;
  size_t units = 0;
  for (; units <= kMaxNameBytes; ++units) {
    const char16_t c = name[units];
    if (c == 0) break;
    high |= c;
    out[units] = static_cast<char>(c);
  }
  *wide = high >= 0x80;
  return units;
}

#if defined(__SSE2__)
// Eight code units at a time, from aligned 16-byte blocks. A block that holds
// a unit of the name lies in the same page as that unit, so reading the rest
// of it (before the name, past its NUL) cannot fault; the sanitizers are told
// not to check those reads, which they would take for overflows. Each block
// writes 8 bytes at its position, up to PropertyKey::kSlack before out[0] and
// after out[kMaxNameBytes].
__attribute__((no_sanitize("address", "thread"))) size_t ScanBlocks(const char16_t* name, char* out,
                                                                    bool* wide) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(name);
  const __m128i* block = reinterpret_cast<const __m128i*>(address & ~uintptr_t{15});
  const unsigned skip = static_cast<unsigned>(address & 15) / 2;  // units before the name
  const __m128i zero = _mm_setzero_si128();
  const __m128i above_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
  // Two mask bits per unit (byte masks of 16-bit lanes); the first block's
  // units before the name do not count.
  unsigned lanes = (0xFFFFu << (2 * skip)) & 0xFFFFu;
  unsigned high = 0;
  ptrdiff_t base = -static_cast<ptrdiff_t>(skip);  // index in the name of the block's first unit
  for (;; ++block, base += 8, lanes = 0xFFFFu) {
    const __m128i v = _mm_load_si128(block);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + base), _mm_packus_epi16(v, v));
    const unsigned nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero))) & lanes;
    const unsigned non_ascii = ~static_cast<unsigned>(_mm_movemask_epi8(
                                   _mm_cmpeq_epi16(_mm_and_si128(v, above_ascii), zero))) &
                               lanes;
    if (nul != 0) {
      high |= non_ascii & ((nul & (0u - nul)) - 1);  // only the units before the NUL
      *wide = high != 0;
      return static_cast<size_t>(base + __builtin_ctz(nul) / 2);
    }
    high |= non_ascii;
    if (base + 7 >= static_cast<ptrdiff_t>(kMaxNameBytes)) return kMaxNameBytes + 1;
  }
}
#endif

}  // namespace

bool PropertyKey::Assign(const char16_t* name) {
  if (name == nullptr) return false;
  bool wide = false;
#if defined(__SSE2__)
  const size_t units = (reinterpret_cast<uintptr_t>(name) & 1) == 0
                           ? ScanBlocks(name, bytes(), &wide)
                           : ScanUnits(name, bytes(), &wide);
#else
  const size_t units = ScanUnits(name, bytes(), &wide);
#endif
  if (units == 0 || units > kMaxNameBytes) return false;
  if (!wide) {
    size_ = units;
    return true;
  }
  return EncodeUtf8(name, units);
}

bool PropertyKey::EncodeUtf8(const char16_t* name, size_t units) {
  const std::string utf8 = platform::Utf16ToUtf8(std::u16string_view(name, units));
  if (utf8.size() > kMaxNameBytes) return false;
  std::memcpy(bytes(), utf8.data(), utf8.size());
  size_ = utf8.size();
  return true;
}

}  // namespace expdata
