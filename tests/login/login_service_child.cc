// The login service as a process of its own, driven through the library's
// exports as a suite program would: it starts the service with the login
// manager's command 727 for "tolv", prints "ready <result>", and serves the
// service window until its input closes.
#include <cstdio>

#include "child_input.h"
#include "tolvid/platform.h"
#include "tolvid/tolvid.h"

int main() {
  tolvid::IVekLoginMgr* manager = CreateVekLoginMgr();
  if (manager == nullptr) return 1;
  std::printf("ready %d\n", manager->Command(u"tolv", 727, nullptr, 0, 0));
  std::fflush(stdout);
  for (;;) {
    childinput::WaitForInput();
    char buffer[256];
    if (childinput::ReadInput(buffer, sizeof buffer) == 0) return 0;
  }
}
