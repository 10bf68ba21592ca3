/*
 * Gives the process one uniquely named temporary folder, plus whole-file write and read helpers. A
 * function-local static holds the folder, so later calls share the path and a normal exit deletes
 * it with its contents. Failing to create it or to open a file for writing aborts the run.
 */
#include "fuzz_scratch.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vekfuzz {
namespace {

class Scratch {
 public:
  Scratch() {
    // A run that crashes skips the destructor: scripts/fuzz names a base
    // folder of its own (VEK_FUZZ_SCRATCH), which it removes itself.
    const char* base = getenv("VEK_FUZZ_SCRATCH");
    std::string pattern = base != nullptr && base[0] != '\0'          ? std::string(base)
                          : std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                                      : "/tmp";
    pattern += "/vekfuzz-XXXXXX";
    // mkdtemp overwrites the six X's in place, so pattern holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which in a destructor would
    // terminate the process.
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

const std::string& ScratchDir() {
  static Scratch scratch;
  return scratch.path();
}

const std::string& UseScratchFolders() {
  namespace fs = std::filesystem;
  const std::string& root = ScratchDir();
  // The static's initializer runs once; later calls leave the environment alone.
  static const bool done = [&root] {
    for (const char* sub : {"runtime", "data", "config", "registry"}) {
      fs::create_directories(root + "/" + sub);
    }
    // Replacing the mode with 0700 drops whatever group and other bits the umask let through.
    fs::permissions(root + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    setenv("VEK_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("VEK_REGISTRY_DIR", (root + "/registry").c_str(), 1);
    return true;
  }();
  (void)done;
  return root;
}

void PutFile(const std::string& path, const unsigned char* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  // With size 0, fopen has already emptied the file and data, possibly null, is not touched.
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace vekfuzz
