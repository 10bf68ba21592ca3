// Module loading with LoadLibraryExW (the module's own folder is searched
// first for the modules it depends on; no error dialog), and the module
// verification check over the file's security descriptor.
#include "platform/module.h"

#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::Wide;

// "C:\..." or "\\server\share\...".
bool IsAbsolute(std::u16string_view path) {
  if (path.empty() || win32::HasNul(path)) return false;
  if (path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) {
    const char16_t drive = path[0];
    return (drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z');
  }
  return path.size() >= 3 && (path[0] == u'\\' || path[0] == u'/') &&
         (path[1] == u'\\' || path[1] == u'/');
}

// The SID of the user this process runs as, in `buffer`.
PSID CurrentUserSid(std::vector<unsigned char>* buffer) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  win32::ScopedHandle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return nullptr;
  buffer->resize(size);
  if (!GetTokenInformation(token, TokenUser, buffer->data(), size, &size)) return nullptr;
  return reinterpret_cast<TOKEN_USER*>(buffer->data())->User.Sid;
}

// The installer service's account, which owns the system's own files.
bool IsTrustedInstaller(PSID sid) {
  PSID installer = nullptr;
  if (!ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                              &installer)) {
    return false;
  }
  const bool same = EqualSid(sid, installer) != 0;
  LocalFree(installer);
  return same;
}

// An owner that only the user or the administrators control.
bool IsTrustedOwner(PSID owner) {
  if (owner == nullptr || !IsValidSid(owner)) return false;
  if (IsWellKnownSid(owner, WinLocalSystemSid) ||
      IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsTrustedInstaller(owner)) {
    return true;
  }
  std::vector<unsigned char> buffer;
  PSID user = CurrentUserSid(&buffer);
  return user != nullptr && EqualSid(owner, user);
}

// True when the access list lets everybody, every user or every signed-in
// user change the file (a missing list lets everybody do anything).
bool WritableByOthers(PACL dacl) {
  if (dacl == nullptr) return true;
  constexpr ACCESS_MASK kWrite = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER |
                                 GENERIC_WRITE | GENERIC_ALL | DELETE;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return true;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;
    }
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & kWrite) == 0) continue;
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (IsWellKnownSid(sid, WinWorldSid) || IsWellKnownSid(sid, WinBuiltinUsersSid) ||
        IsWellKnownSid(sid, WinAuthenticatedUserSid) || IsWellKnownSid(sid, WinBuiltinGuestsSid)) {
      return true;
    }
  }
  return false;
}

// The path with '\' separators only, as the altered search order needs.
std::wstring SystemPath(std::u16string_view path) {
  std::wstring wide = Wide(path);
  for (auto& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

// Loads without the system's error dialog for a missing dependency.
HMODULE LoadQuietly(const std::wstring& path) {
  DWORD previous = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous);
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  SetThreadErrorMode(previous, nullptr);
  return module;
}

}  // namespace

Module::Module(void* handle) : handle_(handle) {}

Module::~Module() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

std::unique_ptr<Module> Module::Load(std::u16string_view path) {
  if (!IsAbsolute(path)) return nullptr;
  HMODULE module = LoadQuietly(SystemPath(path));
  if (module == nullptr) return nullptr;
  return std::unique_ptr<Module>(new Module(module));
}

void* Module::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

bool IsModuleLoaded(std::u16string_view path) {
  if (!IsAbsolute(path)) return false;
  HMODULE module = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, SystemPath(path).c_str(),
                            &module) != 0;
}

bool VerifyModule(std::u16string_view path) {
  if (!IsAbsolute(path)) return false;
  const std::wstring wide = SystemPath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return false;
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool ok = IsTrustedOwner(owner) && !WritableByOthers(dacl);
  LocalFree(descriptor);
  return ok;
}

bool IsProcessTrusted() { return false; }

void* HostProgramSymbol(const char* name) {
  if (name == nullptr) return nullptr;
  // Only the program's own exports: GetProcAddress looks in that one image.
  return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), name));
}

}  // namespace platform
