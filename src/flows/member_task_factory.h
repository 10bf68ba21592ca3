// The factory of every task type: catalogue fetches and composite flows here,
// the service calls from the network subsystem.
#pragma once

#include <cstdint>

#include "net/jx_task.h"

namespace tolvid {

// A new task of any type that has a class, as CreateTask documents; null
// otherwise.
IJXTask* CreateMemberTask(int32_t type);

// Makes CreateMemberTask the factory of the task manager; idempotent.
void InstallMemberTasks();

}  // namespace tolvid
