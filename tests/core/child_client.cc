// A client program of the notification window protocol, as a product's
// client process would be: it owns top-level windows of a given class and
// title, reports every WM_COPYDATA they receive on stdout ("got <window>
// <code> <size> <hex of the first bytes>") and carries out commands read from
// stdin:
//   send <target> <from 0|1> <code> <hex bytes or ->   WM_COPYDATA to target
//   post <target> <message>                           a posted message
//   bounce <target> <code>     from now on, every message of <code> is
//                              answered by sending <code> to <target> from
//                              inside the window procedure (nested sends)
//   quit
// Usage: core_child_client [--stall] [--quiet] <class> <title> [<class> <title>...]
// --stall: the windows do not answer a WM_COPYDATA until a "release" line
// arrives. --quiet: nothing is reported per message (benchmarks).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "child_input.h"
#include "tolvid/platform.h"

namespace {

bool g_stall = false;
bool g_quiet = false;
std::string g_pending;  // stdin bytes not yet consumed
VekHwnd g_bounce_target = 0;
unsigned long g_bounce_code = 0;

std::u16string Widen(const char* text) {
  std::u16string out;
  for (const char* p = text; *p != '\0'; ++p) out.push_back(static_cast<unsigned char>(*p));
  return out;
}

// Reads one line from stdin (blocking); false at end of input.
bool ReadLine(std::string* line) {
  for (;;) {
    const size_t nl = g_pending.find('\n');
    if (nl != std::string::npos) {
      *line = g_pending.substr(0, nl);
      g_pending.erase(0, nl + 1);
      return true;
    }
    char buffer[4096];
    const size_t n = childinput::ReadInput(buffer, sizeof buffer);
    if (n == 0) return false;
    g_pending.append(buffer, n);
    if (g_pending.size() > (1u << 20)) return false;
  }
}

std::string Hex(const void* data, uint32_t size, uint32_t limit) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < size && i < limit && bytes != nullptr; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out.empty() ? "-" : out;
}

std::vector<uint8_t> Unhex(const std::string& text) {
  std::vector<uint8_t> out;
  if (text == "-") return out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

intptr_t Proc(VekHwnd hwnd, uint32_t msg, uintptr_t, intptr_t lparam, void*) {
  if (msg != VEK_WM_COPYDATA || lparam == 0) return 0;
  const auto* data = reinterpret_cast<const VekCopyData*>(lparam);
  if (!g_quiet) {
    std::printf("got %u %lu %u %s\n", hwnd, static_cast<unsigned long>(data->code), data->size,
                Hex(data->data, data->size, 32).c_str());
    std::fflush(stdout);
  }
  if (g_bounce_target != 0 && data->code == g_bounce_code) {
    VekSendCopyData(g_bounce_target, 0, g_bounce_code, nullptr, 0, 5000, nullptr);
  }
  if (g_stall) {
    std::string line;
    while (ReadLine(&line) && line != "release") {
    }
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<VekHwnd> windows;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stall") == 0) {
      g_stall = true;
    } else if (std::strcmp(argv[i], "--quiet") == 0) {
      g_quiet = true;
    } else if (i + 1 < argc) {
      const VekHwnd hwnd =
          VekCreateWindow(Widen(argv[i]).c_str(), Widen(argv[i + 1]).c_str(), &Proc, nullptr);
      if (hwnd == 0) {
        std::printf("error create\n");
        return 1;
      }
      windows.push_back(hwnd);
      ++i;
    }
  }
  std::printf("ready");
  for (VekHwnd hwnd : windows) std::printf(" %u", hwnd);
  std::printf("\n");
  std::fflush(stdout);

  for (;;) {
    if (g_pending.find('\n') == std::string::npos) childinput::WaitForInput();
    std::string line;
    if (!ReadLine(&line)) return 0;
    char verb[16] = {0};
    unsigned target = 0;
    if (std::sscanf(line.c_str(), "%15s %u", verb, &target) < 1) continue;
    if (std::strcmp(verb, "quit") == 0) return 0;
    if (std::strcmp(verb, "send") == 0) {
      unsigned from = 0;
      unsigned long code = 0;
      char hex[1 << 16];
      if (std::sscanf(line.c_str(), "send %u %u %lu %65535s", &target, &from, &code, hex) != 4) {
        continue;
      }
      const std::vector<uint8_t> bytes = Unhex(hex);
      intptr_t result = 0;
      const int ok = VekSendCopyData(target, from != 0 && !windows.empty() ? windows[0] : 0, code,
                                     bytes.empty() ? nullptr : bytes.data(),
                                     static_cast<uint32_t>(bytes.size()), 5000, &result);
      std::printf("sent %d %ld\n", ok, static_cast<long>(result));
      std::fflush(stdout);
    } else if (std::strcmp(verb, "post") == 0) {
      unsigned message = 0;
      if (std::sscanf(line.c_str(), "post %u %u", &target, &message) != 2) continue;
      std::printf("posted %d\n", VekPostMessage(target, message, 0, 0));
      std::fflush(stdout);
    } else if (std::strcmp(verb, "bounce") == 0) {
      if (std::sscanf(line.c_str(), "bounce %u %lu", &target, &g_bounce_code) != 2) continue;
      g_bounce_target = target;
      std::printf("bouncing\n");
      std::fflush(stdout);
    }
  }
}
