// Named objects held by a process of their own, for the named-object tests.
//
//   child_wnd_objects event <name>            holds the event
//   child_wnd_objects mutex <name> <ms>       Lock(ms): prints "locked" or "busy"
//   child_wnd_objects map-write <name> <text> creates a 262,144-byte mapping
//                                             and writes text at offset 0
//   child_wnd_objects map-read <name>         prints the text at offset 0
//   child_wnd_objects map-churn <name> <n>    n rounds of Create (even rounds)
//                                             or Open (odd), count in, count
//                                             out, close; prints "ok" or what
//                                             went wrong, and exits
//
// Prints "ready" when done and holds everything until its input closes.
#include <unistd.h>

#include <atomic>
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

// Holders of the mapping `name` come and go; each counts itself in the
// mapping and in "<name>-live" (held by the test for its whole run), both
// under the mutex "<name>-lock". While a holder is in, the two counts agree
// unless two holders ended up on different files of the same name.
int Churn(const std::u16string& name, int rounds) {
  constexpr size_t kSize = 4096;
  auto live = platform::FileMapping::Open(name + u"-live", kSize);
  auto lock = platform::NamedMutex::Open(name + u"-lock");
  if (live == nullptr || lock == nullptr) return 3;
  std::atomic_ref<uint32_t> live_count(*reinterpret_cast<uint32_t*>(live->data()));
  for (int round = 0; round < rounds; ++round) {
    auto mapping = round % 2 == 0 ? platform::FileMapping::Create(name, kSize)
                                  : platform::FileMapping::Open(name, kSize);
    if (mapping == nullptr) {
      if (round % 2 == 0) return 4;
      continue;  // nobody held it just then
    }
    std::atomic_ref<uint32_t> count(*reinterpret_cast<uint32_t*>(mapping->data()));
    if (!lock->Lock(-1)) return 5;
    const uint32_t in_mapping = count.fetch_add(1) + 1;
    const uint32_t in_live = live_count.fetch_add(1) + 1;
    lock->Unlock();
    if (in_mapping != in_live) {
      std::printf("split: %u in the mapping, %u live\n", in_mapping, in_live);
      return 1;
    }
    if (!lock->Lock(-1)) return 5;
    count.fetch_sub(1);
    live_count.fetch_sub(1);
    lock->Unlock();
  }
  Report("ok");
  return 0;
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
  } else if (what == "map-churn" && argc == 4) {
    return Churn(name, std::atoi(argv[3]));
  } else {
    return 2;
  }
  return 0;
}
