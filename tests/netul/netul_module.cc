/*
 * Loads the network module and looks up its five exports by name. The constructor does not throw:
 * a failed load leaves the function pointers null and keeps the dlerror() text, so callers check
 * ok() before calling through them.
 */
#include "netul_module.h"

#include <dlfcn.h>

namespace vektest {

NetulModule::NetulModule(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    error_ = dlerror();
    return;
  }
  http_init = reinterpret_cast<netul::HttpInitFn>(dlsym(handle_, "HttpInit"));
  http_uninit = reinterpret_cast<netul::HttpUninitFn>(dlsym(handle_, "HttpUninit"));
  zlib_uncompress = reinterpret_cast<netul::ZlibUncompressFn>(dlsym(handle_, "zlib_uncompress"));
  zlib_compress = reinterpret_cast<netul::ZlibCompressFn>(dlsym(handle_, "zlib_compress"));
  zlib_compress_bound =
      reinterpret_cast<netul::ZlibCompressBoundFn>(dlsym(handle_, "zlib_compressBound"));
}

NetulModule::~NetulModule() {
  // After this the function pointers are invalid, so the network must be shut down first.
  if (handle_ != nullptr) dlclose(handle_);
}

bool NetulModule::ok() const {
  return http_init != nullptr && http_uninit != nullptr && zlib_uncompress != nullptr &&
         zlib_compress != nullptr && zlib_compress_bound != nullptr;
}

}  // namespace vektest
