// On Windows the cache mark is a value of the system registry, which no
// file-write hook sees. The host instead holds the named mutex of the
// message segment from a thread of its own: the sign-in saves the three list
// files, then waits for that mutex to publish the segments, and marks the
// cache valid only after that. Each list file is saved by writing a
// temporary file and renaming it over the old one; the hook removes the old
// one first, so the file's presence tells that its new content is complete.
#include <windows.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/file_fault.h"
#include "platform/named_objects.h"
#include "platform/text.h"
#include "signin_host_stop.h"
#include "tolvid/segment_format.h"

namespace faulttest {
namespace {

std::mutex g_lock;
std::condition_variable g_changed;
std::map<std::string, std::wstring> g_lists;  // list file name -> its path
int g_held = 0;                               // 1 held, -1 could not be held

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

int BeforeWrite(const char* raw) {
  const std::string path = raw;
  const std::string name = BaseName(path);
  if (name != "VekDataTv1.dat" && name != "VekDataPv2.dat" && name != "VekDataMv1.dat") return 0;
  const std::u16string wide = platform::Utf8ToUtf16(path);
  std::wstring native(wide.begin(), wide.end());
  DeleteFileW(native.c_str());
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_lists[name] = std::move(native);
  }
  g_changed.notify_all();
  return 0;
}

bool Saved(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool ArmStopBeforeCacheValid() {
  std::thread([] {
    const std::unique_ptr<platform::NamedMutex> mutex = platform::NamedMutex::Open(
        tolvid::segment::MutexName(tolvid::segment::Catalogue::kMessage, u"tolv"));
    const bool held = mutex != nullptr && mutex->Lock(0);
    {
      std::lock_guard<std::mutex> hold(g_lock);
      g_held = held ? 1 : -1;
    }
    g_changed.notify_all();
    if (held) {
      for (;;) Sleep(INFINITE);
    }
  }).detach();
  {
    std::unique_lock<std::mutex> hold(g_lock);
    g_changed.wait(hold, [] { return g_held != 0; });
    if (g_held < 0) return false;
  }
  platform::SetFileWriteFaultForTesting(BeforeWrite);
  std::thread([] {
    std::map<std::string, std::wstring> lists;
    {
      std::unique_lock<std::mutex> hold(g_lock);
      g_changed.wait(hold, [] { return g_lists.size() == 3; });
      lists = g_lists;
    }
    // The last rename has no event to wait on; the sign-in waits for the
    // mutex right after it, so this ends.
    for (const auto& [name, path] : lists) {
      while (!Saved(path)) Sleep(1);
    }
    Stopped();
  }).detach();
  return true;
}

}  // namespace faulttest
