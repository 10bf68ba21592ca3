// Child of temp_folders_win32_test: a test process that ends while a file of
// its temporary root is still open for writing (as the library's log is until
// the process ends). Writes its root into the file named by argv[1].
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "test_env.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(vektest::TempRoot()) / "data" / "log";
  fs::create_directories(folder);
  const HANDLE held = CreateFileW((folder / "held.log").c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_ALWAYS, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 3;
  std::ofstream(argv[1]) << vektest::TempRoot();
  return 0;  // `held` closes only as the process ends, after the folders' removal
}
