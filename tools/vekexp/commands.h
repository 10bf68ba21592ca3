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

// A product key of 2 to 7 UTF-16 code units; false with `error` set.
bool CheckProductKey(const std::string& key, std::u16string* out, std::string* error);

}  // namespace vekexp
