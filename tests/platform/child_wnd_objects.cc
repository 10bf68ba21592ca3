// Named objects held by a process of their own, for the named-object tests.
//
//   child_wnd_objects event <name>            holds the event
//   child_wnd_objects mutex <name> <ms>       Lock(ms): prints "locked" or "busy"
//   child_wnd_objects map-write <name> <text> creates a 262,144-byte mapping
//                                             and writes text at offset 0
//   child_wnd_objects map-read <name>         prints the text at offset 0
//
// Prints "ready" when done and holds everything until its input closes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/named_objects.h"
#include "wnd_test_child.h"

namespace {

void Report(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void HoldUntilInputCloses() {
  char c;
  while (read(0, &c, 1) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string what = argv[1];
  const std::u16string name = wndtest::Wide(argv[2]);
  constexpr size_t kSize = 262144;
  if (what == "event") {
    auto event = platform::NamedEvent::Create(name);
    if (event == nullptr) return 3;
    Report("ready");
    HoldUntilInputCloses();
  } else if (what == "mutex" && argc == 4) {
    auto mutex = platform::NamedMutex::Open(name);
    if (mutex == nullptr) return 3;
    Report(mutex->Lock(std::atoi(argv[3])) ? "locked" : "busy");
    HoldUntilInputCloses();
  } else if (what == "map-write" && argc == 4) {
    auto mapping = platform::FileMapping::Create(name, kSize);
    if (mapping == nullptr) return 3;
    std::memcpy(mapping->data(), argv[3], std::strlen(argv[3]) + 1);
    Report("ready");
    HoldUntilInputCloses();
  } else if (what == "map-read") {
    auto mapping = platform::FileMapping::Open(name, kSize);
    if (mapping == nullptr) return 3;
    const char* text = reinterpret_cast<const char*>(mapping->data());
    Report(std::string(text, strnlen(text, kSize)).c_str());
  } else {
    return 2;
  }
  return 0;
}
