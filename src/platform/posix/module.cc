/*
 * Loads shared objects by absolute path, looks up their symbols and answers questions about
 * modules and the host program. A Module owns one dlopen reference and gives it back on
 * destruction, so pointers from Symbol should not be used after their Module is gone. The other
 * functions hold no reference once they return.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "platform/folders.h"

namespace platform {
namespace {

// A name without a slash would make dlopen search the library folders, and an embedded null would
// cut the path short at the C call.
bool IsAbsolute(std::u16string_view path) {
  return !path.empty() && path[0] == u'/' && path.find(u'\0') == std::u16string_view::npos;
}

// Whether an address lies in a loaded segment of the main program (the first
// object dl_iterate_phdr reports).
struct MainProgramQuery {
  uintptr_t address = 0;
  bool inside = false;
};

int InMainProgram(struct dl_phdr_info* info, size_t, void* data) {
  auto* query = static_cast<MainProgramQuery*>(data);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    // The end is exclusive: a segment at 0x5000 of size 0x200 covers up to 0x51ff.
    if (query->address >= start && query->address < start + ph.p_memsz) query->inside = true;
  }
  return 1;  // only the first object
}

}  // namespace

Module::Module(void* handle) : handle_(handle) {}

Module::~Module() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::unique_ptr<Module> Module::Load(std::u16string_view path) {
  if (!IsAbsolute(path)) return nullptr;
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // the module's symbols from resolving references in objects loaded later.
  void* handle = dlopen(NativePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  return std::unique_ptr<Module>(new Module(handle));
}

void* Module::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return dlsym(handle_, name);
}

bool IsModuleLoaded(std::u16string_view path) {
  if (!IsAbsolute(path)) return false;
  // RTLD_NOLOAD loads nothing, but a hit still adds a reference, which the dlclose below must
  // drop.
  void* handle = dlopen(NativePath(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

bool VerifyModule(std::u16string_view path) {
  if (!IsAbsolute(path)) return false;
  struct stat st;
  if (stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
  // Mode 0644 passes, while 0666 has the write bit for others set and is refused.
  return (st.st_mode & S_IWOTH) == 0;
}

bool IsProcessTrusted() { return false; }

void* HostProgramSymbol(const char* name) {
  if (name == nullptr) return nullptr;
  void* self = dlopen(nullptr, RTLD_NOW);
  if (self == nullptr) return nullptr;
  void* symbol = dlsym(self, name);
  dlclose(self);
  if (symbol == nullptr) return nullptr;
  // The global scope also holds the program's libraries; only a definition in
  // the program itself counts.
  MainProgramQuery query;
  query.address = reinterpret_cast<uintptr_t>(symbol);
  dl_iterate_phdr(InMainProgram, &query);
  return query.inside ? symbol : nullptr;
}

}  // namespace platform
