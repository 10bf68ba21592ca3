/*
 * Cuts a byte stream into whole frames. Feed appends received bytes, and Next hands out one frame
 * per call until too few bytes remain. The payload pointer leads into buffer_, so a later Feed can
 * invalidate it.
 */
#include "platform/message_frame_reader.h"

#include <cstring>

namespace platform::wnd {

void MessageFrameReader::Feed(const void* data, size_t size) {
  if (broken_ || size == 0) return;
  // Drop what earlier frames used before the buffer grows.
  if (consumed_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(consumed_));
    consumed_ = 0;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
}

MessageFrameReader::Status MessageFrameReader::Next(FrameHeader* header, const uint8_t** payload) {
  if (broken_) return Status::kBroken;
  size_t available = buffer_.size() - consumed_;
  if (available < sizeof(FrameHeader)) return Status::kNeedMore;
  FrameHeader h;
  std::memcpy(&h, buffer_.data() + consumed_, sizeof h);
  if (!IsValidHeader(h)) {
    broken_ = true;
    buffer_.clear();
    buffer_.shrink_to_fit();
    consumed_ = 0;
    return Status::kBroken;
  }
  // Nothing is consumed here, so the header is parsed again after more input. With 60 bytes
  // available and a size of 20, 12 < 20 waits.
  if (available - sizeof h < h.size) return Status::kNeedMore;
  *header = h;
  *payload = buffer_.data() + consumed_ + sizeof h;
  consumed_ += sizeof h + h.size;
  return Status::kFrame;
}

}  // namespace platform::wnd
