// Fuzzes the catalogue fetches with arbitrary reply bodies, handed to each
// fetch task as the network module hands over a finished request: the bounded
// JSON parse, then the fetch's reader into the product's real stores. The
// first byte picks the fetch (and the item id of a single-item fetch), the
// rest is the body. Whatever a reader put into a store must survive the
// store's data file: saved, loaded back and saved again, the file is the same.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/global_property_cache.h"
#include "flows/member_task_factory.h"
#include "fuzz_scratch.h"
#include "net/http_task_ex.h"
#include "net/jx_task.h"
#include "net/task_factory.h"
#include "platform/text.h"
#include "stores/cdn_level_data_impl.h"
#include "stores/cdn_msg_data_impl.h"
#include "stores/cdn_priv_data_impl.h"
#include "stores/cdn_section_data_impl.h"
#include "stores/cdn_task_data_impl.h"
#include "stores/store_managers.h"

namespace {

using namespace tolvid;

constexpr char16_t kKey[] = u"fz";

struct NullCallback : IJXTaskCallback {
  int32_t OnTaskComplete(int32_t, uint32_t) override { return 0; }
  int32_t OnTaskError(int32_t, int32_t, int32_t) override { return 0; }
};

constexpr int32_t kFetches[] = {kTaskGetCDNVer,       kTaskGetCDNTaskList,    kTaskGetCDNPrivList,
                                kTaskGetCDNLevelList, kTaskGetCDNPercentData, kTaskGetCDNMsgList,
                                kTaskGetOneCDNPriv,   kTaskGetOneCDNTask};
constexpr int32_t kItemIds[] = {999, 1000, 1001, 5001};

struct Fetches {
  Fetches() {
    vekfuzz::UseScratchFolders();
    CGlobalPropertyCache::GetInstance().SetTextValue(
        u"fz.PROPERTY_GLOBAL_CACHE_PATH", platform::Utf8ToUtf16(vekfuzz::ScratchDir() + "/data"));
    InstallMemberTasks();
    InstallStoreManagers();
    for (int32_t type : kFetches) {
      tasks.emplace_back(static_cast<CHttpTaskEx*>(CreateTask(type)));
      tasks.back()->SetCallback(&callback);
    }
    // The level store has no way to be emptied but a load that replaces it:
    // keep the file of a one-level table to load before each input.
    CCDNLevelDataMgr::GetInstance().GetData(kKey)->AddLevel(1, LevelEntry{});
    CCDNLevelDataMgr::GetInstance().Save(kKey);
    one_level = FileOf<CCDNLevelDataMgr>();
  }

  template <class Manager>
  static std::string FileOf() {
    return vekfuzz::FileBytes(
        platform::Utf16ToUtf8(Manager::GetInstance().GetData(kKey)->GetFilePath()));
  }

  // Every store as the first input found it.
  void Reset() {
    CCDNTaskDataMgr::GetInstance().GetData(kKey)->Clear();
    CCDNPrivDataMgr::GetInstance().GetData(kKey)->Clear();
    CCDNMsgDataMgr::GetInstance().GetData(kKey)->Clear();
    CSectionDataMgr::GetInstance().GetData(kKey)->ClearSections();
    const std::string path =
        platform::Utf16ToUtf8(CCDNLevelDataMgr::GetInstance().GetData(kKey)->GetFilePath());
    vekfuzz::PutFile(path, reinterpret_cast<const unsigned char*>(one_level.data()),
                     one_level.size());
    if (CCDNLevelDataMgr::GetInstance().Load(kKey) != 1) __builtin_trap();
  }

  NullCallback callback;
  std::vector<std::unique_ptr<CHttpTaskEx>> tasks;
  std::string one_level;
};

// Saves the store, loads the file back and saves again: both files match.
template <class Manager>
void RoundTrip() {
  Manager::GetInstance().Save(kKey);
  const std::string saved = Fetches::FileOf<Manager>();
  if (saved.empty()) return;  // nothing to save (no version yet)
  if (Manager::GetInstance().Load(kKey) != 1) __builtin_trap();
  Manager::GetInstance().Save(kKey);
  if (Fetches::FileOf<Manager>() != saved) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fetches* fetches = new Fetches();
  if (size < 1) return 0;
  const size_t which = data[0] % (sizeof kFetches / sizeof kFetches[0]);
  const int32_t item = kItemIds[(data[0] >> 3) % (sizeof kItemIds / sizeof kItemIds[0])];
  fetches->Reset();
  CHttpTaskEx* task = fetches->tasks[which].get();
  // No session is open, so nothing is sent; the start leaves the product
  // key and the item id for the reply.
  task->Start(kKey, item);

  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  netul::HttpEvent event{};
  event.size = sizeof(event);
  event.kind = netul::kHttpEventFinished;
  event.body = body.c_str();
  event.body_size = static_cast<uint32_t>(body.size());
  event.http_status = 200;
  task->OnRequestDone(task->request_id(), &event);

  switch (kFetches[which]) {
    case kTaskGetCDNTaskList:
    case kTaskGetOneCDNTask:
      RoundTrip<CCDNTaskDataMgr>();
      break;
    case kTaskGetCDNPrivList:
    case kTaskGetOneCDNPriv:
      RoundTrip<CCDNPrivDataMgr>();
      break;
    case kTaskGetCDNLevelList:
      RoundTrip<CCDNLevelDataMgr>();
      break;
    case kTaskGetCDNPercentData:
      RoundTrip<CSectionDataMgr>();
      break;
    case kTaskGetCDNMsgList:
      RoundTrip<CCDNMsgDataMgr>();
      break;
    default:
      break;
  }
  return 0;
}
