// Recording stand-ins for the daily status, version and profile stores and
// the track and pass-day handlers, whose own subsystems are not built yet:
// they keep what the service replies hand them, so the tests can read it.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/timer_pass_day.h"
#include "core/timer_track.h"
#include "stores/cdn_ver_data.h"
#include "stores/profile_list.h"
#include "stores/today_priv_status.h"
#include "stores/today_task_status.h"

namespace nettest {

// Keeps what reply handling writes to the stores and handlers in plain public members that a test
// can seed and inspect. Overrides that touch those members take the object's own mutex, because
// replies are handled on a network thread while the test runs on another. Most queries give fixed
// answers; the two Has...Status lookups search the recorded entries. The tests read the members
// without the lock, so they should do so only after the call's outcome has arrived.
struct RecordingPrivStatus : tolvid::CTodayPrivStatus {
  void Clear() override {
    std::lock_guard<std::mutex> hold(lock);
    // Counted because an empty map alone can't show whether a clear took place. The recorded calls
    // are kept.
    ++clears;
    entries.clear();
  }
  void AddPrivStatus(int32_t id, const tolvid::PrivStatus& status) override {
    std::lock_guard<std::mutex> hold(lock);
    // emplace leaves an existing id alone, so the first of two records with the same id wins.
    entries.emplace(id, status);
  }
  int32_t MarkGot(int32_t id, int32_t time) override {
    std::lock_guard<std::mutex> hold(lock);
    // Kept as text in order of arrival, for instance "MarkGot 12 1234" for id 12 at time 1234; the
    // entries stay as they are.
    calls.push_back("MarkGot " + std::to_string(id) + " " + std::to_string(time));
    return 1;
  }
  int32_t SetUse(int32_t id, int32_t usestate, int32_t usetime) override {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back("SetUse " + std::to_string(id) + " " + std::to_string(usestate) + " " +
                    std::to_string(usetime));
    return 1;
  }
  int32_t IsGot(int32_t) override { return 0; }
  void RefreshSwitch(int32_t) override {}
  int32_t HasPrivStatus(int32_t id) override {
    std::lock_guard<std::mutex> hold(lock);
    return entries.count(id) ? 1 : 0;
  }

  // Not recursive: an override that holds it must not call another one that locks.
  std::mutex lock;
  int clears = 0;
  std::map<int32_t, tolvid::PrivStatus> entries;
  std::vector<std::string> calls;
};

struct RecordingTaskStatus : tolvid::CTodayTaskStatus {
  void Clear() override {
    std::lock_guard<std::mutex> hold(lock);
    ++clears;
    entries.clear();
  }
  void AddTaskStatus(int32_t id, const tolvid::TaskStatus& status) override {
    std::lock_guard<std::mutex> hold(lock);
    // As with the privilege entries, a second record for the same id is ignored.
    entries.emplace(id, status);
  }
  void OnTaskDone(int32_t id, int32_t exp, int32_t time, const std::u16string& rank) override {
    std::lock_guard<std::mutex> hold(lock);
    // Goes to a list of its own and leaves the entries alone, so finished tasks and listed tasks
    // can be checked apart.
    done.push_back({id, exp, time, rank});
  }
  // Reports nothing found and leaves the output record untouched.
  int32_t GetTaskStatus(int32_t, tolvid::TaskStatus*) override { return 0; }
  int32_t IsFinished(int32_t) override { return 0; }
  int32_t GetLastExp(int32_t) override { return 0; }
  int32_t IsTaskAvailable(int32_t) override { return 1; }
  void SetAvailable(int32_t, int32_t) override {}
  int32_t HasTaskStatus(int32_t id) override {
    std::lock_guard<std::mutex> hold(lock);
    return entries.count(id) ? 1 : 0;
  }
  int32_t HasNewTask() override { return 0; }

  struct Done {
    int32_t id, exp, time;
    std::u16string rank;
  };
  std::mutex lock;
  int clears = 0;
  std::map<int32_t, tolvid::TaskStatus> entries;
  std::vector<Done> done;
};

struct RecordingProfileList : tolvid::CProfileList {
  void ClearProfile() override {
    std::lock_guard<std::mutex> hold(lock);
    items.clear();
  }
  // The third text is dropped. A vector keeps duplicates and the order of arrival, both of which a
  // map would hide.
  void AddProfileItem(const std::u16string& name, const std::u16string& value,
                      const std::u16string&) override {
    std::lock_guard<std::mutex> hold(lock);
    items.emplace_back(name, value);
  }
  std::mutex lock;
  std::vector<std::pair<std::u16string, std::u16string>> items;
};

struct RecordingVerData : tolvid::CCDNVerData {
  void SetVersions(const tolvid::CatalogueVersions& v) override {
    std::lock_guard<std::mutex> hold(lock);
    // The whole record is replaced, so a field the reply left empty also overwrites an older
    // value.
    versions = v;
    ++sets;
  }
  std::mutex lock;
  int sets = 0;
  tolvid::CatalogueVersions versions;
};

// States and tokens go to separate lists, so the order of a state relative to a token is not
// recorded.
struct RecordingTrack : tolvid::CTimerTrack {
  void SetState(int32_t state) override {
    std::lock_guard<std::mutex> hold(lock);
    states.push_back(state);
  }
  void SetToken(const std::u16string& token) override {
    std::lock_guard<std::mutex> hold(lock);
    tokens.push_back(token);
  }
  // Does nothing, so whatever was recorded before a reset can still be checked.
  void Reset() override {}
  std::mutex lock;
  std::vector<int32_t> states;
  std::vector<std::u16string> tokens;
};

struct RecordingPassDay : tolvid::CTimerPassDay {
  void SetServiceTime(int32_t t) override {
    std::lock_guard<std::mutex> hold(lock);
    // Repeated times are kept too, which lets a test see that a reply reported its time exactly
    // once.
    times.push_back(t);
  }
  std::mutex lock;
  std::vector<int32_t> times;
};

}  // namespace nettest
