// The VIP records published as byte properties "vip_type", "vip_level" and
// "vip_status": little-endian, packed; each text field the member's UTF-8
// bytes, NUL-terminated and zero-padded, left empty when it does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tolvid {

#pragma pack(push, 1)

// Three integers and two 64-byte texts: 12 + 2 * 64 = 140 bytes.
struct VipTypeRecord {
  int32_t reserved0;
  int32_t value;
  int32_t reserved1;
  // The terminating NUL takes one of the 64 bytes, so at most 63 bytes of UTF-8 fit, which can be
  // far fewer characters.
  char key_desc[64];
  char value_desc[64];
};

// Only two integers come first, so the texts start at 8, not at 12 as in VipTypeRecord: 8 + 5 * 64
// + 128 = 456 bytes.
struct VipLevelRecord {
  int32_t reserved0;
  int32_t value;
  char vip_url[64];
  char key_desc[64];
  char value_desc[64];
  char icon[128];
  char tips_cxt[64];
  char tips_title[64];
};

// Lacks the third integer of VipTypeRecord, so its texts lie 4 bytes earlier; only the first 8
// bytes of the two records line up.
struct VipStatusRecord {
  int32_t reserved0;
  int32_t value;
  char key_desc[64];
  char value_desc[64];
};

#pragma pack(pop)

// The records are published as raw bytes, so moving or resizing a field would break their readers;
// these checks stop the build instead.
static_assert(sizeof(VipTypeRecord) == 140);
static_assert(offsetof(VipTypeRecord, value) == 4);
static_assert(offsetof(VipTypeRecord, reserved1) == 8);
static_assert(offsetof(VipTypeRecord, key_desc) == 12);
static_assert(offsetof(VipTypeRecord, value_desc) == 76);

static_assert(sizeof(VipLevelRecord) == 456);
static_assert(offsetof(VipLevelRecord, value) == 4);
static_assert(offsetof(VipLevelRecord, vip_url) == 8);
static_assert(offsetof(VipLevelRecord, key_desc) == 72);
static_assert(offsetof(VipLevelRecord, value_desc) == 136);
static_assert(offsetof(VipLevelRecord, icon) == 200);
static_assert(offsetof(VipLevelRecord, tips_cxt) == 328);
static_assert(offsetof(VipLevelRecord, tips_title) == 392);

static_assert(sizeof(VipStatusRecord) == 136);
static_assert(offsetof(VipStatusRecord, value) == 4);
static_assert(offsetof(VipStatusRecord, key_desc) == 8);
static_assert(offsetof(VipStatusRecord, value_desc) == 72);

// Trivially copyable types may be copied byte by byte, and standard layout is what makes the
// offsetof checks above well defined.
static_assert(std::is_trivially_copyable_v<VipTypeRecord> &&
              std::is_standard_layout_v<VipTypeRecord>);
static_assert(std::is_trivially_copyable_v<VipLevelRecord> &&
              std::is_standard_layout_v<VipLevelRecord>);
static_assert(std::is_trivially_copyable_v<VipStatusRecord> &&
              std::is_standard_layout_v<VipStatusRecord>);

}  // namespace tolvid
