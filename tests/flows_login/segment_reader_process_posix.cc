// The reader runs through the shell, each argument in single quotes.
#include <cstdio>

#include "segment_reader_process.h"

namespace flowtest {

std::vector<std::string> SegmentReaderPrograms() { return {VEK_SEGMENT_CHILD}; }

std::string RunAndReadOutput(const std::string& program, const std::vector<std::string>& args) {
  std::string command = program;
  for (const std::string& arg : args) command += " '" + arg + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace flowtest
