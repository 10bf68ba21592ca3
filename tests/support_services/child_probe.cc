// A host program for the tests of process-wide values: runs one query in a
// fresh process and writes its answer to the file named by the first
// argument.
//   child_probe <out> install [relative]   GetInstallFolder(relative)
//   child_probe <out> choice [own-path]    "<rule name>\t<folder>", after three
//                                          lookups (own-path: the library's own file)
//   child_probe <out> modules              base=.. util=.. count=.. common=.. mid=..
//   child_probe <out> launch <path> <arguments>   LaunchProgram's result
#include <cstdio>
#include <string>

#include "platform/text.h"
#include "support/install_paths.h"
#include "support/launch.h"
#include "support/machine_id.h"
#include "support/vek_public_dll_helper.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string command = argv[2];
  std::string answer;
  if (command == "install") {
    const std::u16string relative = argc > 3 ? platform::AnsiToWide(argv[3]) : u"";
    answer = platform::WideToAnsi(tolvid::GetInstallFolder(relative));
  } else if (command == "choice") {
    if (argc > 3) tolvid::SetOwnModulePath(platform::AnsiToWide(argv[3]));
    for (int i = 0; i < 2; ++i) tolvid::GetInstallFolder(u"VekNetUL.so");
    const tolvid::InstallFolderChoice& choice = tolvid::GetInstallFolderChoice();
    answer = std::string(tolvid::InstallFolderSourceName(choice.source)) + "\t" +
             platform::WideToAnsi(choice.folder);
  } else if (command == "modules") {
    const int base = tolvid::LoadBaseModule();
    const int util = tolvid::LoadUtilModule();
    const bool common = tolvid::GetCommonInstance() != nullptr;
    answer = "base=" + std::to_string(base) + " util=" + std::to_string(util) +
             " count=" + std::to_string(tolvid::UtilModuleEntryCount()) +
             " common=" + std::to_string(common ? 1 : 0) +
             " mid=" + platform::WideToAnsi(tolvid::GetMachineId());
  } else if (command == "launch" && argc > 4) {
    const std::u16string path = platform::AnsiToWide(argv[3]);
    const std::u16string arguments = platform::AnsiToWide(argv[4]);
    answer = std::to_string(tolvid::LaunchProgram(arguments.c_str(), path.c_str()));
  } else {
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 3;
  std::fwrite(answer.data(), 1, answer.size(), out);
  return std::fclose(out) == 0 ? 0 : 3;
}
