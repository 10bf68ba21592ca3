// The segment decoders of the public reader over arbitrary segment data: a
// damaged segment gives false, never a read past the data.
#include <cstdint>
#include <string_view>
#include <vector>

#include "tolvid/segment_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  int32_t count = 0;
  std::vector<tolvid::segment::SegmentTask> tasks;
  tolvid::segment::DecodeTasks(bytes, &count, &tasks);
  std::vector<tolvid::segment::SegmentPrivilege> privileges;
  tolvid::segment::DecodePrivileges(bytes, &count, &privileges);
  std::vector<tolvid::segment::SegmentMessage> messages;
  tolvid::segment::DecodeMessages(bytes, &count, &messages);
  return 0;
}
