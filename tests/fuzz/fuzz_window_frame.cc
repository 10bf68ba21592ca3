// Fuzzes the window message frame parser: any bytes, fed whole or in
// pieces, give the same frames, every frame obeys the format, and nothing
// crashes or grows without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/message_frame_reader.h"

namespace {

using platform::wnd::FrameHeader;
using platform::wnd::MessageFrameReader;

struct Frame {
  FrameHeader header;
  std::vector<uint8_t> payload;
};

// Feeds `data` in pieces of the given sizes (cycled; 0 means all at once)
// and collects every frame until the input ends or breaks the format.
std::vector<Frame> Parse(const uint8_t* data, size_t size, const uint8_t* pieces, size_t count,
                         bool* broken) {
  MessageFrameReader reader;
  std::vector<Frame> frames;
  *broken = false;
  size_t offset = 0, turn = 0;
  while (offset < size && !*broken) {
    size_t piece = count == 0 ? size : pieces[turn++ % count] + 1;
    if (piece > size - offset) piece = size - offset;
    reader.Feed(data + offset, piece);
    offset += piece;
    for (;;) {
      Frame f;
      const uint8_t* payload = nullptr;
      auto status = reader.Next(&f.header, &payload);
      if (status == MessageFrameReader::Status::kNeedMore) break;
      if (status == MessageFrameReader::Status::kBroken) {
        *broken = true;
        break;
      }
      if (!platform::wnd::IsValidHeader(f.header)) std::abort();
      f.payload.assign(payload, payload + f.header.size);
      frames.push_back(std::move(f));
    }
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first bytes choose the piece sizes, the rest is the stream.
  size_t count = data[0] % 8;
  if (size < 1 + count) return 0;
  const uint8_t* pieces = data + 1;
  const uint8_t* stream = data + 1 + count;
  size_t length = size - 1 - count;

  bool broken_whole = false, broken_pieces = false;
  std::vector<Frame> whole = Parse(stream, length, nullptr, 0, &broken_whole);
  std::vector<Frame> pieced = Parse(stream, length, pieces, count, &broken_pieces);
  if (whole.size() != pieced.size() || broken_whole != broken_pieces) std::abort();
  for (size_t i = 0; i < whole.size(); ++i) {
    if (std::memcmp(&whole[i].header, &pieced[i].header, sizeof(FrameHeader)) != 0 ||
        whole[i].payload != pieced[i].payload) {
      std::abort();
    }
  }
  return 0;
}
