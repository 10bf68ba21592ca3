// Module loading by absolute path and the module verification check. On
// Windows: LoadLibraryExW with the module's folder searched first for its
// dependencies, and the check reads the file's owner (the user, SYSTEM, the
// administrators or the installer service) and access list (no write access
// for everyone, all users or all signed-in users).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

// A loaded shared object (dlopen RTLD_NOW | RTLD_LOCAL); unloaded on
// destruction unless Leak() was called.
class VEK_PLATFORM_EXPORT Module {
 public:
  // Loads the module at an absolute path; null when the path is relative or
  // loading fails.
  static std::unique_ptr<Module> Load(std::u16string_view path);
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();
  // The address of an exported symbol, or null.
  void* Symbol(const char* name) const;
  // Keeps the module loaded for the life of the process.
  void Leak() { handle_ = nullptr; }

 private:
  explicit Module(void* handle);
  void* handle_;
};

// True when a module of that path is already loaded in the process.
VEK_PLATFORM_EXPORT bool IsModuleLoaded(std::u16string_view path);

// The module verification check: a regular file owned by root or the current
// user and not writable by others.
VEK_PLATFORM_EXPORT bool VerifyModule(std::u16string_view path);

// The self-protection service: never declares a process trusted here.
VEK_PLATFORM_EXPORT bool IsProcessTrusted();

// The address of a symbol exported by the host program, or null.
VEK_PLATFORM_EXPORT void* HostProgramSymbol(const char* name);

}  // namespace platform
