// Standard input of the tests' child programs, read while the program's
// windows keep being served: a child waits here for its next command and
// answers the messages that arrive meanwhile.
#pragma once

#include <cstddef>

namespace childinput {

// Blocks until standard input has bytes or has ended, running the calling
// thread's window messages meanwhile (VekPumpMessages).
void WaitForInput();

// Reads up to `size` bytes of standard input, blocking without serving
// messages; 0 once it has ended.
size_t ReadInput(char* buffer, size_t size);

}  // namespace childinput
