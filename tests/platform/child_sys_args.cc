// Test child: records how it was started in the file named by
// $VEK_ARGS_OUT: each argument followed by a NUL, then the line
// "fds:" and the descriptors above 2 that were open at start.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const char* out_path = std::getenv("VEK_ARGS_OUT");
  if (out_path == nullptr) return 2;
  std::string record;
  for (int i = 0; i < argc; ++i) {
    record += argv[i];
    record.push_back('\0');
  }
  record += "fds:";
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 3;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] == '.' || fd <= 2 || fd == own) continue;
    record += " " + std::to_string(fd);
  }
  closedir(dir);
  // Written under a temporary name and renamed, so the test sees the file
  // only once it is complete.
  const std::string temp = std::string(out_path) + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return 4;
  std::fwrite(record.data(), 1, record.size(), f);
  std::fclose(f);
  return std::rename(temp.c_str(), out_path) == 0 ? 0 : 5;
}
