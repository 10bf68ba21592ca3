// A stand-in for one of the suite's helper programs (the sign-in,
// registration and install pages; the user-centre program): it appends one
// line to "helper_launches.log" of the user data folder, with its own name
// and each argument after a tab ('\\', tab and line breaks escaped as \\, \t,
// \n, \r), and exits. Tests read the log to see exactly what was launched.
#include <string>

#include "helper_log.h"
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
  return AppendLogLine(platform::PathAppend(folder, u"helper_launches.log"), line) ? 0 : 1;
}
