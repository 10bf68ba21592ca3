// A stand-in for one of the suite's helper programs (the sign-in,
// registration and install pages; the user-centre program): it appends one
// line to "helper_launches.log" of the user data folder, with its own name
// and each argument after a tab ('\\', tab and line breaks escaped as \\, \t,
// \n, \r), and exits. Tests read the log to see exactly what was launched.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/folders.h"
#include "platform/text.h"

#ifndef VEK_HELPER_NAME
#error "VEK_HELPER_NAME must be defined"
#endif

namespace {

std::string Escape(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += *p;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::u16string app_data = platform::RoamingAppDataFolder();
  if (app_data.empty()) return 1;
  const std::u16string folder = platform::PathAppend(app_data, u"Vektolv/tolvid");
  if (!platform::CreateDirectories(folder)) return 1;
  std::string line = VEK_HELPER_NAME;
  for (int i = 1; i < argc; ++i) line += "\t" + Escape(argv[i]);
  line += "\n";
  const std::string path =
      platform::NativePath(platform::PathAppend(folder, u"helper_launches.log"));
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  // One write of the whole line, so lines of helpers started together never
  // interleave.
  const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
  return written == static_cast<ssize_t>(line.size()) ? 0 : 1;
}
