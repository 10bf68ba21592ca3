// The task factory.
#pragma once

#include <cstdint>

#include "net/jx_task.h"

namespace tolvid {

// A new task of the class that `type` names, with its second-attempt and
// cookie-parameter flags set; Init not called. Null for a type without a
// class (among them 2, 16, 605, 606) and on allocation failure. The caller
// owns the result.
IJXTask* CreateTask(int32_t type);

}  // namespace tolvid
