// The wire format of window messages between threads and processes.
//
// A sender connects to the window's Unix-domain stream socket and writes
// frames; each frame is a 48-byte header, little-endian, followed by `size`
// payload bytes:
//
//   offset size  field
//        0    4  magic 0x4D574B56 ("VKWM")
//        4    2  kind: 1 send (WM_COPYDATA, wants a reply), 2 reply, 3 post
//        6    2  reserved, 0
//        8    4  sequence number chosen by the sender; a reply repeats it
//       12    4  target window handle
//       16    4  sender window handle (send), 0 otherwise
//       20    4  message number (74 for a send, the posted message for a post)
//       24    8  send: WM_COPYDATA code; post: wparam
//       32    8  post: lparam; reply: the window procedure's result
//       40    4  payload size (send only; 0 for the others), at most 1 MiB
//       44    4  reserved, 0
//
// A frame that breaks any of these rules makes the receiver close the
// connection without dispatching it; the window goes on serving others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace platform::wnd {

constexpr uint32_t kFrameMagic = 0x4D574B56;
constexpr uint32_t kMaxFramePayload = 1u << 20;

enum class FrameKind : uint16_t { kSend = 1, kReply = 2, kPost = 3 };

#pragma pack(push, 1)
struct FrameHeader {
  uint32_t magic;
  uint16_t kind;
  uint16_t reserved0;
  uint32_t sequence;
  uint32_t target;
  uint32_t from;
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
  uint32_t size;
  uint32_t reserved1;
};
#pragma pack(pop)

static_assert(sizeof(FrameHeader) == 48);
static_assert(offsetof(FrameHeader, kind) == 4);
static_assert(offsetof(FrameHeader, sequence) == 8);
static_assert(offsetof(FrameHeader, target) == 12);
static_assert(offsetof(FrameHeader, from) == 16);
static_assert(offsetof(FrameHeader, message) == 20);
static_assert(offsetof(FrameHeader, wparam) == 24);
static_assert(offsetof(FrameHeader, lparam) == 32);
static_assert(offsetof(FrameHeader, size) == 40);
static_assert(offsetof(FrameHeader, reserved1) == 44);
static_assert(std::is_trivially_copyable_v<FrameHeader> && std::is_standard_layout_v<FrameHeader>);

// True when the header obeys the format (magic, kind, reserved fields, a
// payload only on sends and within the limit).
inline bool IsValidHeader(const FrameHeader& h) {
  if (h.magic != kFrameMagic || h.reserved0 != 0 || h.reserved1 != 0) return false;
  switch (static_cast<FrameKind>(h.kind)) {
    case FrameKind::kSend:
      return h.size <= kMaxFramePayload;
    case FrameKind::kReply:
    case FrameKind::kPost:
      return h.size == 0;
  }
  return false;
}

}  // namespace platform::wnd
