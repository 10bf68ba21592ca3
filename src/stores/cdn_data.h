// The base of every local store: its serialisation interface, the lock that
// protects its contents, the catalogue version and the product key it
// belongs to, where its data file lives and whether a cached file may be
// used.
//
// Lock order of the stores (each lock is re-entrant for its holder):
//   1. a store manager's lock (CCDNDataMgr) is held only while its map is
//      searched or extended, never while any store lock is taken;
//   2. CTodayPrivStatus before CTodayTaskStatus (privilege side before task
//      side); the catalogue stores (task, privilege, message, level,
//      section, version, profile) take no other store's lock while they hold
//      their own, except that the privilege catalogue evaluates show
//      conditions, which take the daily status locks, under its lock;
//   3. no store lock is held while a segment's named mutex is waited for:
//      publishing stages the segment's bytes under the store lock and
//      commits them after releasing it;
//   4. the privilege catalogue's cache of parsed show conditions is a leaf:
//      taken under a store lock, it takes nothing and evaluates nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/locks.h"
#include "stores/serialize.h"
#include "stores/serialize_archive.h"

namespace tolvid {

class CCDNData : public ISerialize, public CJXMutex {
 public:
  CCDNData() = default;
  ~CCDNData() override = default;

  // The base part of every data file: the reserved integer, the version.
  void Serialize(CSerializeArchive& archive) override;
  // Memory-only unless a store overrides them.
  std::u16string GetFilePath() override { return {}; }
  std::u16string GetWebFilePath() override { return {}; }

  // Set once by the manager before the store is handed out.
  void SetKey(std::u16string key);
  const std::u16string& key() const { return key_; }
  void SetVersion(std::u16string version);
  std::u16string GetVersion();

  // 1 when the data file exists and its version agrees with `expected`
  // (ignoring case; an empty expected or stored version accepts any file).
  int32_t IsFileCurrent(std::u16string_view expected);
  // IsFileCurrent plus the agreement of the web copy's version file; every
  // outcome but a current web copy deletes the web copy and its ".cfg".
  int32_t IsCacheCurrent(std::u16string_view expected);

  // The file `name` in the folder the host named for this key
  // ("<key>.PROPERTY_GLOBAL_CACHE_PATH" of the process property cache) when
  // that folder exists, else in the key's member data folder. Evaluated
  // afresh at every call.
  std::u16string GetDataFilePath(std::u16string_view name);
  // The file `name` in the key's member data folder (created when missing).
  std::u16string MemberDataFilePath(std::u16string_view name);

 private:
  int32_t reserved_ = 0;
  std::u16string version_;
  std::u16string key_;
};

// Deletes a file after clearing its read-only attribute; non-zero when it
// was deleted. A missing path gives 0 without a deletion attempt.
int32_t ForceDeleteFile(std::u16string_view path);

// Reads the store from its data file; 1 when read whole. A file that exists
// but fails to load is deleted; an item error logs "serialize error [%s]".
int32_t LoadDataFile(CCDNData& store);
// Rewrites the store's data file whole (the old file is deleted first).
// Items beyond the staging buffer are left out; nothing reports it.
void SaveDataFile(CCDNData& store);

}  // namespace tolvid
