// The shared-memory segments through which the library publishes the task,
// privilege and message catalogues of a product key to the other processes
// of the suite, and the names of their mutexes.
//
// A segment is 262,144 bytes: at offset 0 a 32-bit little-endian length L
// (at most 262,136), then L bytes of items, the rest left as it was. Items:
// an integer is 4 bytes; a block is an unsigned 32-bit count n, n bytes and
// zero bytes up to a multiple of 4; a string is a block of UTF-16LE code
// units and one zero unit (n = 2 x length + 2). A reader holds the segment's
// named mutex while it copies the bytes.
//
// Names are a prefix followed directly by the product key, except the
// privilege mutex: its prefix written twice, one mutex for every key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvid::segment {

inline constexpr uint32_t kSegmentSize = 262144;
// The most data bytes a segment carries after its length word.
inline constexpr uint32_t kMaxDataLength = kSegmentSize - 8;

inline constexpr char16_t kTaskMappingPrefix[] = u"{A0196972-FCC8-46e9-B3E4-F900710AAD3D}_v3";
inline constexpr char16_t kTaskMutexPrefix[] = u"{AD4B7762-03A4-497c-BB2C-D12C59F58D40}_v3";
inline constexpr char16_t kPrivMappingPrefix[] = u"{A2196972-FCC8-46e9-B3E4-F900710AAD3D}_v3";
inline constexpr char16_t kPrivMutexPrefix[] = u"{A24B7762-03A4-497c-BB2C-D12C59F58D40}_v3";
inline constexpr char16_t kMsgMappingPrefix[] = u"{A1196972-FCC8-46e9-B3E4-F900710AAD3D}_v3";
inline constexpr char16_t kMsgMutexPrefix[] = u"{A14B7762-03A4-497c-BB2C-D12C59F58D40}_v3";

enum class Catalogue { kTask, kPrivilege, kMessage };

// The segment name of a catalogue for a product key.
inline std::u16string MappingName(Catalogue catalogue, std::u16string_view key) {
  const char16_t* prefix = catalogue == Catalogue::kTask        ? kTaskMappingPrefix
                           : catalogue == Catalogue::kPrivilege ? kPrivMappingPrefix
                                                                : kMsgMappingPrefix;
  return std::u16string(prefix) + std::u16string(key);
}

// The mutex name of a catalogue's segment for a product key.
inline std::u16string MutexName(Catalogue catalogue, std::u16string_view key) {
  if (catalogue == Catalogue::kPrivilege)
    return std::u16string(kPrivMutexPrefix) + std::u16string(kPrivMutexPrefix);
  const char16_t* prefix = catalogue == Catalogue::kTask ? kTaskMutexPrefix : kMsgMutexPrefix;
  return std::u16string(prefix) + std::u16string(key);
}

}  // namespace tolvid::segment
