// The process-wide manager of one store type: one store object per product
// key (keys compare by UTF-16 code units, so case-sensitively), created on
// first request and kept until the process ends. The manager's lock guards
// only its map; it is never held while a store's lock is taken (see the lock
// order in cdn_data.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "platform/locks.h"
#include "stores/cdn_data.h"

namespace tolvid {

template <class Store>
class CCDNDataMgr : public CJXMutex {
 public:
  // The store of `key`, created (empty, its key set) when absent; null for
  // an empty key or when memory runs out. The object lives until the
  // process ends, so the pointer may be kept and used on any thread.
  Store* GetData(std::u16string_view key) {
    if (key.empty()) return nullptr;
    std::lock_guard<CJXMutex> guard(*this);
    auto it = stores_.find(key);
    if (it != stores_.end()) return it->second.get();
    std::unique_ptr<Store> created(new (std::nothrow) Store);
    if (!created) return nullptr;
    created->SetKey(std::u16string(key));
    Store* store = created.get();
    stores_.emplace(std::u16string(key), std::move(created));
    return store;
  }

  // The store of `key` when one was created, else null; creates nothing.
  Store* Find(std::u16string_view key) {
    if (key.empty()) return nullptr;
    std::lock_guard<CJXMutex> guard(*this);
    auto it = stores_.find(key);
    return it != stores_.end() ? it->second.get() : nullptr;
  }

  // 1 when the key's store was read from its data file, else 0 (a file that
  // fails to load is deleted).
  int32_t Load(std::u16string_view key) {
    Store* store = GetData(key);
    return store != nullptr ? LoadDataFile(*store) : 0;
  }

  // Writes the key's store to its data file; 1 whenever the store exists
  // (also when writing failed), 0 for an empty key.
  int32_t Save(std::u16string_view key) {
    Store* store = GetData(key);
    if (store == nullptr) return 0;
    SaveDataFile(*store);
    return 1;
  }

 protected:
  CCDNDataMgr() = default;

 private:
  std::map<std::u16string, std::unique_ptr<Store>, std::less<>> stores_;
};

// Defines the single instance accessor of a concrete manager class: made on
// first use and never destroyed, so stores outlive every thread that may
// still reach them while the process exits.
#define TOLVID_DEFINE_STORE_MANAGER(Manager)      \
  Manager& Manager::GetInstance() {               \
    static Manager* const instance = new Manager; \
    return *instance;                             \
  }

}  // namespace tolvid
