// Fuzzes the service reply handling with arbitrary reply bodies: the bounded
// JSON parse, the errno and guid checks and every call's reply reader, fed
// through each task's reply entry point as the network module would, for a
// product whose stores exist (the status replies fill the daily status
// stores). Nothing may crash, hang or leak, whatever the body.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/global_property_cache.h"
#include "fuzz_scratch.h"
#include "net/http_task_ex.h"
#include "net/jx_task.h"
#include "net/jx_task_context.h"
#include "net/task_factory.h"
#include "platform/text.h"
#include "stores/store_managers.h"

namespace {

struct NullCallback : tolvid::IJXTaskCallback {
  int32_t OnTaskComplete(int32_t, uint32_t) override { return 0; }
  int32_t OnTaskError(int32_t, int32_t, int32_t) override { return 0; }
};

// Every service call, each with the context keys its reply reads.
struct Calls {
  Calls() {
    vekfuzz::UseScratchFolders();
    tolvid::CGlobalPropertyCache::GetInstance().SetTextValue(
        u"fz.PROPERTY_GLOBAL_CACHE_PATH", platform::Utf8ToUtf16(vekfuzz::ScratchDir() + "/data"));
    tolvid::InstallStoreManagers();
    context.SetText(tolvid::kCtxPid, u"7");
    context.SetText(tolvid::kCtxState, u"1");
    context.SetText(tolvid::kCtxTaskId, u"1500");
    context.SetText(tolvid::kCtxExt, u"{\"rank\":\"3\"}");
    context.SetText(tolvid::kCtxTrackId, u"1");
    for (int32_t type : {1, 3, 4, 5, 6, 7, 8, 9, 17, 18, 19, 20, 21, 22, 614, 615}) {
      auto* task = static_cast<tolvid::CHttpTaskEx*>(tolvid::CreateTask(type));
      task->SetCallback(&callback);
      task->SetContext(&context);
      // No session is open, so nothing is sent; the start leaves the
      // product key for the replies.
      task->Start(u"fz", 0);
      tasks.emplace_back(task);
    }
  }
  NullCallback callback;
  tolvid::CJXTaskContext context;
  std::vector<std::unique_ptr<tolvid::CHttpTaskEx>> tasks;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Calls* calls = new Calls();
  std::string body(reinterpret_cast<const char*>(data), size);
  netul::HttpEvent event{};
  event.size = sizeof(event);
  event.kind = netul::kHttpEventFinished;
  event.body = body.c_str();
  event.body_size = static_cast<uint32_t>(body.size());
  event.http_status = 200;
  for (auto& task : calls->tasks) task->OnRequestDone(1, &event);
  return 0;
}
