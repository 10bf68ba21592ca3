/*
 * Keeps the version and key that stores share, judges whether their files on disk can still be
 * used, and loads or rewrites those files. Stores supply their paths and contents by overriding
 * virtual methods; LoadDataFile and SaveDataFile drive the same Serialize through an archive
 * opened for reading or writing. The version that Serialize loads is what the later file and cache
 * checks compare against.
 */
#include "stores/cdn_data.h"

#include <mutex>
#include <utility>

#include "core/global_property_cache.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "support/install_paths.h"
#include "support/log_utility.h"

namespace tolvid {

void CCDNData::Serialize(CSerializeArchive& archive) {
  std::lock_guard<CJXMutex> guard(*this);
  if (archive.loading()) {
    // Reads must follow the order of the writes below, or existing data files no longer load
    // correctly.
    reserved_ = archive.GetInt();
    archive.GetString(&version_);
  } else {
    archive.PutInt(reserved_);
    archive.PutString(version_);
  }
}

void CCDNData::SetKey(std::u16string key) {
  std::lock_guard<CJXMutex> guard(*this);
  key_ = std::move(key);
}

void CCDNData::SetVersion(std::u16string version) {
  std::lock_guard<CJXMutex> guard(*this);
  version_ = std::move(version);
}

std::u16string CCDNData::GetVersion() {
  std::lock_guard<CJXMutex> guard(*this);
  return version_;
}

int32_t CCDNData::IsFileCurrent(std::u16string_view expected) {
  if (!platform::FileExists(GetFilePath())) return 0;
  const std::u16string stored = GetVersion();
  // With "2.1" expected, a stored "2.0" is refused, while an empty stored version passes.
  if (!expected.empty() && !stored.empty() && !platform::EqualsNoCase(expected, stored)) return 0;
  return 1;
}

int32_t CCDNData::IsCacheCurrent(std::u16string_view expected) {
  const int32_t ok = IsFileCurrent(expected);
  const std::u16string web = GetWebFilePath();
  const std::u16string cfg = web + u".cfg";
  int32_t result = 0;
  if (ok != 0) {
    if (platform::FileExists(web) && platform::FileExists(cfg)) {
      const std::u16string ver = platform::GetPrivateProfileString(u"main", u"ver", u"", 1024, cfg);
      // Returning here skips the deletions below, which is what preserves a matching web copy.
      if (platform::EqualsNoCase(ver, GetVersion())) return 1;
      result = 0;
    } else {
      // Without a complete web pair, the data file alone suffices, but only if the caller named a
      // version. Any leftover half is deleted below.
      result = expected.empty() ? 0 : 1;
    }
  }
  ForceDeleteFile(cfg);
  ForceDeleteFile(web);
  return result;
}

std::u16string CCDNData::GetDataFilePath(std::u16string_view name) {
  const std::u16string cache_key = key_ + u".PROPERTY_GLOBAL_CACHE_PATH";
  std::u16string folder;
  // An unset, empty or nonexistent host folder falls through to the member folder.
  if (CGlobalPropertyCache::GetInstance().GetTextValue(cache_key.c_str(), &folder) != 0 &&
      !folder.empty() && platform::FileAttributes(folder) != platform::kInvalidFileAttributes) {
    return platform::PathAppend(folder, name);
  }
  return MemberDataFilePath(name);
}

std::u16string CCDNData::MemberDataFilePath(std::u16string_view name) {
  const std::u16string folder = GetUserDataFolder(key_);
  // An empty path tells LoadDataFile and SaveDataFile that there is no file to work on.
  if (folder.empty()) return {};
  return platform::PathAppend(folder, name);
}

int32_t ForceDeleteFile(std::u16string_view path) {
  const uint32_t attributes = platform::FileAttributes(path);
  // The read-only attribute is cleared first; if that fails, no deletion is attempted.
  if ((attributes & platform::kFileAttributeReadOnly) != 0) {
    if (!platform::SetFileReadOnly(path, false)) return 0;
  }
  return platform::RemoveFile(path) ? 1 : 0;
}

int32_t LoadDataFile(CCDNData& store) {
  const std::u16string path = store.GetFilePath();
  if (path.empty() || !platform::FileExists(path)) return 0;
  int32_t result = 0;
  {
    CSerializeArchive archive(path, CSerializeArchive::kLoad);
    if (archive.Open() != 0) {
      store.Serialize(archive);
      result = 1;
    } else {
      // The file is deleted below; the caller fetches the catalogue instead.
      WriteLog(_NCRsLogUtility::GetInstance(), "data file refused [%s]: %s",
               platform::WideToAnsi(path).c_str(),
               archive.refusal() != nullptr ? archive.refusal() : "refused");
    }
    if (archive.error()) {
      WriteLog(_NCRsLogUtility::GetInstance(), "serialize error [%s]",
               platform::WideToAnsi(path).c_str());
      // Takes back the success set after Serialize, since item errors show up only in the
      // archive's state.
      result = 0;
    }
    archive.Close();
  }
  // Runs after the archive is closed and out of scope; covers both a refused open and an item
  // error.
  if (result == 0) platform::RemoveFile(path);
  return result;
}

void SaveDataFile(CCDNData& store) {
  const std::u16string path = store.GetFilePath();
  // Stores that exist only in memory have no path and stop here.
  if (path.empty()) return;
  platform::RemoveFile(path);
  CSerializeArchive archive(path, CSerializeArchive::kSave);
  if (archive.Open() != 0) store.Serialize(archive);
  archive.Close();
}

}  // namespace tolvid
