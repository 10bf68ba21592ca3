// The byte properties through which the daily status stores publish each
// task and privilege ("<key>.task_status_<id>", "<key>.priv_status_<id>"),
// all fields little-endian signed 32-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tolvid {

#pragma pack(push, 1)
// Sixteen 4-byte fields in a fixed order, 16 * 4 = 64 bytes in all. The block is read as plain
// bytes, so a field's offset is part of the format: inserting, removing or reordering one moves
// the others, and the asserts below stop the build first. dependtask, lastexp, limitday, the texts
// and the conditions of TaskStatus have no field here.
struct TaskStatusBlock {
  int32_t size;  // 64
  int32_t todaytimes;
  int32_t todayexp;
  int32_t totaltimes;
  int32_t mtime;
  int32_t endtime;
  int32_t limit;
  int32_t blocked;
  int32_t profilePending;
  int32_t finished;
  int32_t available;
  int32_t hidden;
  // Holds offset 48, between hidden at 44 and isNew at 52; without it isNew would move down 4
  // bytes.
  int32_t zero1;
  int32_t isNew;  // 1 when not finished and never done
  int32_t zero2;
  int32_t zero3;
};

// Fourteen 4-byte fields, 14 * 4 = 56 bytes. CTodayPrivStatusImpl::PublishLocked fills one from a
// PrivStatus: getstate to switchOn follow the record's order, and notInstalled, notGot and special
// are worked out at publish time.
struct PrivStatusBlock {
  int32_t size;  // 56
  int32_t getstate;
  int32_t usestate;
  int32_t gettime;
  int32_t usetime;
  // Compared with the server time on publishing; 0 or less sets no end.
  int32_t endtime;
  int32_t status;
  int32_t condOk;  // 0 when status is 0
  int32_t expired;
  int32_t switchOn;      // 0 when status is 0
  int32_t notInstalled;  // the privilege's software is missing
  int32_t notGot;        // getstate is 0
  int32_t special;       // 1 for the privileges 1008 and 5001
  int32_t zero;
};
#pragma pack(pop)

// The offsets are checked one by one because the size alone would not notice two swapped fields,
// such as limit and blocked.
static_assert(sizeof(TaskStatusBlock) == 64);
static_assert(offsetof(TaskStatusBlock, todaytimes) == 4);
static_assert(offsetof(TaskStatusBlock, todayexp) == 8);
static_assert(offsetof(TaskStatusBlock, totaltimes) == 12);
static_assert(offsetof(TaskStatusBlock, mtime) == 16);
static_assert(offsetof(TaskStatusBlock, endtime) == 20);
static_assert(offsetof(TaskStatusBlock, limit) == 24);
static_assert(offsetof(TaskStatusBlock, blocked) == 28);
static_assert(offsetof(TaskStatusBlock, profilePending) == 32);
static_assert(offsetof(TaskStatusBlock, finished) == 36);
static_assert(offsetof(TaskStatusBlock, available) == 40);
static_assert(offsetof(TaskStatusBlock, hidden) == 44);
static_assert(offsetof(TaskStatusBlock, zero1) == 48);
static_assert(offsetof(TaskStatusBlock, isNew) == 52);
static_assert(offsetof(TaskStatusBlock, zero2) == 56);
static_assert(offsetof(TaskStatusBlock, zero3) == 60);
static_assert(std::is_trivially_copyable_v<TaskStatusBlock>);
static_assert(std::is_standard_layout_v<TaskStatusBlock>);

static_assert(sizeof(PrivStatusBlock) == 56);
static_assert(offsetof(PrivStatusBlock, getstate) == 4);
static_assert(offsetof(PrivStatusBlock, usestate) == 8);
static_assert(offsetof(PrivStatusBlock, gettime) == 12);
static_assert(offsetof(PrivStatusBlock, usetime) == 16);
static_assert(offsetof(PrivStatusBlock, endtime) == 20);
static_assert(offsetof(PrivStatusBlock, status) == 24);
static_assert(offsetof(PrivStatusBlock, condOk) == 28);
static_assert(offsetof(PrivStatusBlock, expired) == 32);
static_assert(offsetof(PrivStatusBlock, switchOn) == 36);
static_assert(offsetof(PrivStatusBlock, notInstalled) == 40);
static_assert(offsetof(PrivStatusBlock, notGot) == 44);
static_assert(offsetof(PrivStatusBlock, special) == 48);
static_assert(offsetof(PrivStatusBlock, zero) == 52);
// PublishLocked passes the block on as an address and a byte count, so a member that owns memory,
// such as a std::u16string, must not get in.
static_assert(std::is_trivially_copyable_v<PrivStatusBlock>);
static_assert(std::is_standard_layout_v<PrivStatusBlock>);

}  // namespace tolvid
