// The segment reader of tolvid/segment_reader.h over the named objects.
#include <cstring>

#include "platform/named_objects.h"
#include "tolvid/segment_reader.h"

namespace tolvid::segment {

// The mapping starts with a 4-byte length in native byte order, followed by that many data bytes;
// *data is changed only when the result is kOk.
ReadStatus ReadSegment(std::u16string_view mapping, std::u16string_view mutex, int timeout_ms,
                       std::string* data) {
  std::unique_ptr<platform::FileMapping> view = platform::FileMapping::Open(mapping, kSegmentSize);
  if (view == nullptr) return ReadStatus::kMissing;
  std::unique_ptr<platform::NamedMutex> lock = platform::NamedMutex::Open(mutex);
  // A mutex that does not open is no error; only a lock that times out is.
  if (lock != nullptr && !lock->Lock(timeout_ms)) return ReadStatus::kBusy;
  uint32_t length;
  // Copied once to a local, so the length checked is the length used.
  std::memcpy(&length, view->data(), 4);
  ReadStatus status = ReadStatus::kMalformed;
  if (length <= kSegmentSize - 4) {
    data->assign(reinterpret_cast<const char*>(view->data()) + 4, length);
    status = ReadStatus::kOk;
  }
  if (lock != nullptr) lock->Unlock();
  return status;
}

}  // namespace tolvid::segment
