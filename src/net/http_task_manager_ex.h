// The process-wide owner of the network module "VekNetUL": loads it from the
// install folder (after the module verification check), keeps its network
// object and makes request objects.
#pragma once

#include <cstdint>
#include <memory>

#include "abi/netul_abi.h"
#include "platform/locks.h"
#include "platform/module.h"

namespace tolvid {

class CHttpTaskManagerEx : public CJXMutex {
 public:
  CHttpTaskManagerEx() = default;
  // Unloads as UnloadNetLibrary does.
  ~CHttpTaskManagerEx() override;

  // Loads the module once (install folder, verification check) and calls
  // HttpInit; 1 when HttpInit and HttpUninit were found and the network
  // object exists (also on later calls), else 0.
  int32_t LoadNetLibrary();

  // Calls HttpUninit (which fails every request in flight and joins the
  // network thread) and unloads the module; returns 1. Requests created
  // meanwhile get null from CreateRequest.
  int32_t UnloadNetLibrary();

  // A new request object with "ungzip" and "gzip" set to 0, or null when the
  // module is not loaded.
  netul::IHttpRequest* CreateRequest();

 private:
  std::unique_ptr<platform::Module> module_;
  netul::HttpInitFn http_init_ = nullptr;
  netul::HttpUninitFn http_uninit_ = nullptr;
  netul::IHttpNetwork* network_ = nullptr;
  netul::ZlibUncompressFn zlib_uncompress_ = nullptr;
  netul::ZlibCompressFn zlib_compress_ = nullptr;
  netul::ZlibCompressBoundFn zlib_compress_bound_ = nullptr;
};

// The process-wide object, created on the first call with nothing loaded.
CHttpTaskManagerEx* GetHttpTaskManager();

// The process-wide object when it exists, else null.
CHttpTaskManagerEx* FindHttpTaskManager();

// UnloadNetLibrary on the process-wide object, which stays (unloaded) for
// the rest of the process, so a pointer another thread just read stays
// valid. No effect when none exists. The library calls it only when the
// last started instance stops.
void DestroyHttpTaskManager();

}  // namespace tolvid
