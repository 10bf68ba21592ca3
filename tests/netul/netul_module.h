// Loads the built VekNetUL.so from the stage folder as the library does
// (dlopen by absolute path, RTLD_NOW | RTLD_LOCAL) and resolves its exports.
#pragma once

#include <string>

#include "abi/netul_abi.h"

namespace vektest {

class NetulModule {
 public:
  // Loads `path`; ok() tells whether every export was found.
  explicit NetulModule(const std::string& path);
  // Unloads the module.
  ~NetulModule();
  NetulModule(const NetulModule&) = delete;
  NetulModule& operator=(const NetulModule&) = delete;

  bool ok() const;
  // dlerror() text of a failed load.
  const std::string& error() const { return error_; }

  netul::HttpInitFn http_init = nullptr;
  netul::HttpUninitFn http_uninit = nullptr;
  netul::ZlibUncompressFn zlib_uncompress = nullptr;
  netul::ZlibCompressFn zlib_compress = nullptr;
  netul::ZlibCompressBoundFn zlib_compress_bound = nullptr;

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace vektest
