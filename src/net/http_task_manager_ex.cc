#include "net/http_task_manager_ex.h"

#include <atomic>
#include <mutex>

#include "platform/folders.h"
#include "support/install_paths.h"

namespace tolvid {
namespace {

std::mutex g_manager_lock;  // guards creation and destruction of the manager
std::atomic<CHttpTaskManagerEx*> g_manager{nullptr};

template <class Fn>
Fn Resolve(const platform::Module& module, const char* name) {
  return reinterpret_cast<Fn>(module.Symbol(name));
}

}  // namespace

CHttpTaskManagerEx::~CHttpTaskManagerEx() { UnloadNetLibrary(); }

int32_t CHttpTaskManagerEx::LoadNetLibrary() {
  std::lock_guard<CJXMutex> hold(*this);
  if (module_ == nullptr) {
    std::u16string install = GetInstallFolder();
    if (install.empty()) return 0;
    std::u16string path = platform::PathAppend(install, platform::ModuleFileName(u"VekNetUL.dll"));
    if (!platform::VerifyModule(path) && !platform::IsProcessTrusted()) return 0;
    module_ = platform::Module::Load(path);
    if (module_ == nullptr) return 0;
    http_init_ = Resolve<netul::HttpInitFn>(*module_, "HttpInit");
    http_uninit_ = Resolve<netul::HttpUninitFn>(*module_, "HttpUninit");
    zlib_uncompress_ = Resolve<netul::ZlibUncompressFn>(*module_, "zlib_uncompress");
    zlib_compress_ = Resolve<netul::ZlibCompressFn>(*module_, "zlib_compress");
    zlib_compress_bound_ = Resolve<netul::ZlibCompressBoundFn>(*module_, "zlib_compressBound");
    if (http_init_ != nullptr) network_ = http_init_();
  }
  return (http_init_ != nullptr && http_uninit_ != nullptr && network_ != nullptr) ? 1 : 0;
}

int32_t CHttpTaskManagerEx::UnloadNetLibrary() {
  std::unique_ptr<platform::Module> module;
  netul::HttpUninitFn uninit = nullptr;
  netul::IHttpNetwork* network = nullptr;
  {
    // Everything is taken out under the lock, and HttpUninit runs outside
    // it: the failed events it delivers may start second attempts, whose
    // CreateRequest takes this lock (and then finds no network object).
    std::lock_guard<CJXMutex> hold(*this);
    module = std::move(module_);
    uninit = http_uninit_;
    network = network_;
    http_init_ = nullptr;
    http_uninit_ = nullptr;
    network_ = nullptr;
    zlib_uncompress_ = nullptr;
    zlib_compress_ = nullptr;
    zlib_compress_bound_ = nullptr;
  }
  if (uninit != nullptr && network != nullptr) uninit(network);
  module.reset();
  return 1;
}

netul::IHttpRequest* CHttpTaskManagerEx::CreateRequest() {
  std::lock_guard<CJXMutex> hold(*this);
  if (network_ == nullptr) return nullptr;
  netul::IHttpRequest* request = network_->CreateRequest();
  if (request != nullptr) {
    request->SetOption("ungzip", 0);
    request->SetOption("gzip", 0);
  }
  return request;
}

CHttpTaskManagerEx* GetHttpTaskManager() {
  CHttpTaskManagerEx* manager = g_manager.load();
  if (manager != nullptr) return manager;
  std::lock_guard<std::mutex> hold(g_manager_lock);
  manager = g_manager.load();
  if (manager == nullptr) {
    manager = new (std::nothrow) CHttpTaskManagerEx();
    g_manager.store(manager);
  }
  return manager;
}

CHttpTaskManagerEx* FindHttpTaskManager() { return g_manager.load(); }

void DestroyHttpTaskManager() {
  CHttpTaskManagerEx* manager = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_manager_lock);
    manager = g_manager.load();
  }
  if (manager == nullptr) return;
  // Unloaded, the object is kept for the process: a task started by another
  // thread while the instance stops may have just read the pointer, and an
  // unloaded manager only makes its send fail. The next start loads again.
  manager->UnloadNetLibrary();
}

}  // namespace tolvid
