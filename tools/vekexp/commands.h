// The commands of vekexp; each takes the whole argument vector and the index
// of its first own argument, and returns the process exit code.
#pragma once

#include <string>

namespace vekexp {

int RunDemoCommand(int argc, char** argv, int first);
int RunClientCommand(int argc, char** argv, int first);
int RunInspectCommand(int argc, char** argv, int first);
int RunServeCommand(int argc, char** argv, int first);
int RunDoctorCommand(int argc, char** argv, int first);

class CommandLine;
class Console;

// The --product value of `line`: a key of 2 to 7 UTF-16 code units. When it
// is missing or malformed, says so on `console` and returns false (exit 2).
bool ReadProductKey(const CommandLine& line, const Console& console, std::u16string* out);

}  // namespace vekexp
