// Incremental parser of the frames of message_frame.h, fed with whatever
// the socket gave. Memory is bounded by one header plus the largest payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/message_frame.h"

namespace platform::wnd {

class MessageFrameReader {
 public:
  enum class Status { kFrame, kNeedMore, kBroken };

  MessageFrameReader() = default;
  MessageFrameReader(const MessageFrameReader&) = delete;
  MessageFrameReader& operator=(const MessageFrameReader&) = delete;

  // Appends received bytes. After kBroken further input is ignored.
  void Feed(const void* data, size_t size);

  // Takes the next whole frame out of the input: kFrame fills *header and
  // *payload (valid until the next call), kNeedMore when the frame is not
  // complete yet, kBroken once the input broke the format (for good).
  Status Next(FrameHeader* header, const uint8_t** payload);

  // True while part of a frame has been received but not taken.
  bool HasPartialFrame() const { return buffer_.size() > consumed_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t consumed_ = 0;
  bool broken_ = false;
};

}  // namespace platform::wnd
