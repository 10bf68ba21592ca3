// The start arguments of the member flows that the instance and its window
// start through the task manager (a pointer to one of these is the `param` of
// the flow's Start; the flow copies what it keeps).
#pragma once

#include <cstdint>
#include <string>

namespace tolvid {

// Add-experience flow (type 601).
struct AwardRequest {
  int32_t taskId = 0;
  int32_t amount = 0;         // the rank value to report; 0 means none
  int32_t option = 0;         // carried unchanged
  std::u16string ext;         // extra JSON text for the service; empty means none
  std::u16string productKey;  // filled in by the flow when it queues the request
};

// Privilege fetch flow (type 603); starts with the privilege id, so a pointer
// to the request is also a pointer to the id.
struct PrivilegeFetchRequest {
  int32_t pid = 0;
  int32_t first = 0;
  int32_t second = 0;
};

// Privilege use flow (type 604).
struct PrivilegeSwitchRequest {
  int32_t pid = 0;
  int32_t state = 0;
};

// Profile write (type 611) and read (type 612) flows; the read takes a
// pointer to the name, which a pointer to the item also is.
struct ProfileItem {
  std::u16string name;
  std::u16string value;
};

}  // namespace tolvid
