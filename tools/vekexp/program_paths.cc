/*
 * Derives the install folder's paths from the running program's own path, by text alone except for
 * resolving relative paths.
 */
#include "program_paths.h"

#include <filesystem>

#include "platform/folders.h"
#include "platform/text.h"

namespace vekexp {

std::string ProgramFolder() { return FolderOf(platform::Utf16ToUtf8(platform::HostProgramPath())); }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  // "/vekexp" gives "/", since an empty result means no folder part.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

std::string LibraryPath(const std::string& given) {
  if (!given.empty()) return Absolute(given);
  // From /opt/v/bin, FolderOf gives /opt/v, hence /opt/v/libvekexplogin.so.
  return Absolute(FolderOf(ProgramFolder()) + "/libvekexplogin.so");
}

std::string MemberServicePath() { return ProgramFolder() + "/member-service"; }

}  // namespace vekexp
