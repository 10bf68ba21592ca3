// The task factory: the member-service calls this subsystem holds, and the
// factory installed by the layer above it for every other type (catalogue
// fetches, composite flows).
#pragma once

#include <cstdint>

#include "net/jx_task.h"

namespace tolvid {

// A new task of the class that `type` names, with its second-attempt and
// cookie-parameter flags set; Init not called. The installed factory
// decides; without one only the service calls below are made. Null for a
// type without a class (among them 2, 16, 605, 606) and on allocation
// failure. The caller owns the result.
IJXTask* CreateTask(int32_t type);

// A new service call of `type` (types 1 to 22, 614 and 615 that have a
// class), else null.
IJXTask* CreateServiceCall(int32_t type);

// Installs (or with null removes) the factory CreateTask uses; any thread.
using TaskFactoryFn = IJXTask* (*)(int32_t type);
void InstallTaskFactory(TaskFactoryFn factory);

}  // namespace tolvid
