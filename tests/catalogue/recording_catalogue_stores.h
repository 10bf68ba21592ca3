// Recording stand-ins for the catalogue stores, whose own subsystem is built
// separately: they keep, in order, what the catalogue readers hand them, so
// tests, fuzz targets and benchmarks can see it. Installed for the product
// key "tolv" only; every other key has no stores.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "stores/cdn_level_data.h"
#include "stores/cdn_msg_data.h"
#include "stores/cdn_priv_data.h"
#include "stores/cdn_section_data.h"
#include "stores/cdn_task_data.h"
#include "stores/cdn_ver_data.h"

namespace cattest {

// One store's recorded state; `calls` names the operations in order.
struct RecordingCalls {
  // Guards `calls`, `version` and the containers of the derived recorders. It is not recursive, so
  // a method must not hold it while calling Note().
  std::mutex lock;
  std::vector<std::string> calls;
  std::u16string version;
  // Takes and releases `lock` itself, so the overrides call it before taking the lock for their
  // own data. Between the two steps another thread can see the call's name before its effect.
  void Note(std::string call) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(std::move(call));
  }
};

struct RecordingTaskData : tolvid::CCDNTaskData, RecordingCalls {
  // Kept in order of arrival with duplicates, so a test can see an id that was handed over twice.
  std::vector<std::pair<int32_t, tolvid::TaskDefinition>> added;

  // Reports no steps, leaves the caller's vector as it was and records nothing.
  int32_t GetTaskSteps(int32_t, std::vector<std::u16string>*) override { return 0; }
  // Empties the tasks but keeps `calls` and `version`, so the order of a Clear before later
  // AddTask calls stays visible.
  void Clear() override {
    Note("Clear");
    std::lock_guard<std::mutex> hold(lock);
    added.clear();
  }
  void SetVersion(const std::u16string& v) override {
    Note("SetVersion");
    std::lock_guard<std::mutex> hold(lock);
    version = v;
  }
  void AddTask(int32_t id, const tolvid::TaskDefinition& d) override {
    Note("AddTask " + std::to_string(id));
    std::lock_guard<std::mutex> hold(lock);
    added.emplace_back(id, d);
  }
  // Scans from the front, so of two entries with the same id the first added is returned. Lookups
  // are not noted in `calls`, and `*out` is left untouched when the id is absent.
  int32_t GetTask(int32_t id, tolvid::TaskDefinition* out) override {
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& [held, d] : added) {
      if (held == id) {
        *out = d;
        return 1;
      }
    }
    return 0;
  }
};

struct RecordingPrivData : tolvid::CCDNPrivData, RecordingCalls {
  // Nothing here empties this list, so several reads into one object add up.
  std::vector<std::pair<int32_t, tolvid::PrivilegeDefinition>> added;

  void SetVersion(const std::u16string& v) override {
    Note("SetVersion");
    std::lock_guard<std::mutex> hold(lock);
    version = v;
  }
  void AddPriv(int32_t id, const tolvid::PrivilegeDefinition& d) override {
    Note("AddPriv " + std::to_string(id));
    std::lock_guard<std::mutex> hold(lock);
    added.emplace_back(id, d);
  }
  // Same rule as GetTask: first match wins, 0 and an untouched `*out` for an unknown id.
  int32_t GetPriv(int32_t id, tolvid::PrivilegeDefinition* out) override {
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& [held, d] : added) {
      if (held == id) {
        *out = d;
        return 1;
      }
    }
    return 0;
  }
};

struct RecordingMsgData : tolvid::CCDNMsgData, RecordingCalls {
  std::vector<std::pair<int32_t, tolvid::MessageDefinition>> added;

  void SetVersion(const std::u16string& v) override {
    Note("SetVersion");
    std::lock_guard<std::mutex> hold(lock);
    version = v;
  }
  void AddMessage(int32_t id, const tolvid::MessageDefinition& d) override {
    Note("AddMessage " + std::to_string(id));
    std::lock_guard<std::mutex> hold(lock);
    added.emplace_back(id, d);
  }
};

struct RecordingLevelData : tolvid::CCDNLevelData, RecordingCalls {
  std::vector<std::pair<int32_t, tolvid::LevelEntry>> added;

  void AddLevel(int32_t id, const tolvid::LevelEntry& e) override {
    Note("AddLevel " + std::to_string(id));
    std::lock_guard<std::mutex> hold(lock);
    added.emplace_back(id, e);
  }
  // Writes nothing; the noted call is the evidence that a save was asked for, and 1 is returned
  // whatever was added.
  int32_t Save() override {
    Note("Save");
    return 1;
  }
};

struct RecordingSectionData : tolvid::CCDNSectionData, RecordingCalls {
  std::vector<tolvid::PercentSection> sections;

  // Noted even when the list is already empty, so `calls` shows whether clearing came before the
  // first AddSection.
  void ClearSections() override {
    Note("ClearSections");
    std::lock_guard<std::mutex> hold(lock);
    sections.clear();
  }
  void AddSection(const tolvid::PercentSection& s) override {
    // A section is passed without an id, so its position in `sections` tells which call it belongs
    // to.
    Note("AddSection");
    std::lock_guard<std::mutex> hold(lock);
    sections.push_back(s);
  }
  int32_t Save() override {
    Note("Save");
    return 1;
  }
};

struct RecordingVerData : tolvid::CCDNVerData, RecordingCalls {
  tolvid::CatalogueVersions versions;
  // Replaces the whole set; after two calls just the second remains in `versions`, while `calls`
  // shows both.
  void SetVersions(const tolvid::CatalogueVersions& v) override {
    Note("SetVersions");
    std::lock_guard<std::mutex> hold(lock);
    versions = v;
  }
};

// The stores of "tolv"; Install() makes them the ones the readers find,
// the destructor removes them again.
struct RecordingCatalogueStores {
  RecordingTaskData task;
  RecordingPrivData priv;
  RecordingMsgData msg;
  RecordingLevelData level;
  RecordingSectionData section;
  RecordingVerData ver;

  void Install() {
    // Must come before the installs: the lambdas capture nothing and follow Current() at lookup,
    // even for a key that Of() then turns down. A later Install() on another object therefore
    // redirects lookups to that object.
    Current() = this;
    tolvid::CDNTaskDataStores().Install(
        [](std::u16string_view k) -> tolvid::CCDNTaskData* { return Of(k, &Current()->task); });
    tolvid::CDNPrivDataStores().Install(
        [](std::u16string_view k) -> tolvid::CCDNPrivData* { return Of(k, &Current()->priv); });
    tolvid::CDNMsgDataStores().Install(
        [](std::u16string_view k) -> tolvid::CCDNMsgData* { return Of(k, &Current()->msg); });
    tolvid::CDNLevelDataStores().Install(
        [](std::u16string_view k) -> tolvid::CCDNLevelData* { return Of(k, &Current()->level); });
    tolvid::CDNSectionDataStores().Install([](std::u16string_view k) -> tolvid::CCDNSectionData* {
      return Of(k, &Current()->section);
    });
    tolvid::CDNVerDataStores().Install(
        [](std::u16string_view k) -> tolvid::CCDNVerData* { return Of(k, &Current()->ver); });
  }
  ~RecordingCatalogueStores() {
    // If A installs, then B, destroying A finds Current() at B and leaves B's stores in place.
    if (Current() != this) return;
    tolvid::CDNTaskDataStores().Install(nullptr);
    tolvid::CDNPrivDataStores().Install(nullptr);
    tolvid::CDNMsgDataStores().Install(nullptr);
    tolvid::CDNLevelDataStores().Install(nullptr);
    tolvid::CDNSectionDataStores().Install(nullptr);
    tolvid::CDNVerDataStores().Install(nullptr);
    // Cleared last, once no installed lambda can follow it. The recorders are members, so they are
    // still alive while the lookups are removed.
    Current() = nullptr;
  }

 private:
  // Returns a reference so that Install() and the destructor can assign through it; the static
  // inside gives one pointer for the whole program.
  static RecordingCatalogueStores*& Current() {
    static RecordingCatalogueStores* current = nullptr;
    return current;
  }
  template <class T>
  static T* Of(std::u16string_view key, T* store) {
    return key == u"tolv" ? store : nullptr;
  }
};

}  // namespace cattest
