/*
 * Keeps the level table of a product key as a map ordered by level id, and turns an experience
 * total into published properties. Entries arrive through AddLevel or from the data file through
 * Serialize. UpdateByExp picks a level and passes it to SetLevel, which writes the properties and
 * may schedule the level-change handler. UpdateByExp still holds the store's lock when SetLevel
 * takes it again, so that lock has to be re-entrant.
 */
#include "stores/cdn_level_data_impl.h"

#include "platform/text.h"
#include "stores/record_items.h"
#include "stores/timer_level_change.h"
#include "support/share_data.h"

namespace tolvid {

TOLVID_DEFINE_STORE_MANAGER(CCDNLevelDataMgr)

std::u16string CCDNLevelDataImpl::GetFilePath() { return GetDataFilePath(u"VekDataLv1.dat"); }

void CCDNLevelDataImpl::Serialize(CSerializeArchive& archive) {
  std::lock_guard<CJXMutex> guard(*this);
  CCDNData::Serialize(archive);
  if (!archive.loading()) {
    archive.PutInt(static_cast<int32_t>(levels_.size()));
    for (const auto& [id, entry] : levels_) {
      archive.PutInt(id);
      archive.PutInt(entry.exp);
      archive.PutString(entry.md5);
    }
    items::PutEmptyTexts(archive, 4);
    items::PutZeros(archive, 4);
    return;
  }
  const int32_t count = archive.GetInt();
  // A read error or a count below 1 leaves the held levels in place. Otherwise the file replaces
  // them, and of two records with the same id the first one stays.
  if (!archive.error() && count >= 1) {
    levels_.clear();
    for (int32_t i = 0; i < count && items::More(archive); ++i) {
      LevelEntry entry;
      const int32_t id = archive.GetInt();
      entry.exp = archive.GetInt();
      archive.GetString(&entry.md5);
      levels_.emplace(id, std::move(entry));
    }
  }
  items::SkipTexts(archive, 4);
  items::SkipInts(archive, 4);
}

void CCDNLevelDataImpl::AddLevel(int32_t id, const LevelEntry& entry) {
  std::lock_guard<CJXMutex> guard(*this);
  levels_.emplace(id, entry);
}

int32_t CCDNLevelDataImpl::Save() { return CCDNLevelDataMgr::GetInstance().Save(key()); }

std::optional<LevelEntry> CCDNLevelDataImpl::GetLevelExp(int32_t id) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = levels_.find(id);
  if (it == levels_.end()) return std::nullopt;
  return it->second;
}

int32_t CCDNLevelDataImpl::UpdateByExp(int32_t total) {
  std::lock_guard<CJXMutex> guard(*this);
  if (levels_.empty()) return -1;
  int32_t result = 0;
  const auto highest = std::prev(levels_.end());
  if (total >= highest->second.exp) {
    result = highest->first;
  } else {
    // The middle is looked up by id, not by position, so the id equal to half the count must be
    // held; otherwise the result is -1 and no property changes. Exp must rise with the id. With
    // exp 0, 100, 300 and 600 for levels 1 to 4 and a total of 350, mid is 2, the walk accepts 2
    // and 3, stops at 600 and gives 3.
    const int32_t mid = static_cast<int32_t>(levels_.size() / 2);
    auto middle = levels_.find(mid);
    if (middle == levels_.end()) return -1;
    // Walk one half, stopping at the first level above the total.
    auto it = total < middle->second.exp ? levels_.begin() : middle;
    auto end = total < middle->second.exp ? middle : levels_.end();
    for (; it != end; ++it) {
      if (it->second.exp > total) break;
      result = it->first;
    }
  }
  SetLevel(result);
  return result;
}

void CCDNLevelDataImpl::SetLevel(int32_t level) {
  // Read before the property is overwritten, since the last step compares the old level with the
  // new one.
  const int32_t previous = GetIntPropertyOr0(key(), u"level");
  SetIntProperty(key(), u"level", level);
  int32_t next = kNoNextLevel;
  {
    std::lock_guard<CJXMutex> guard(*this);
    if (level != INT32_MAX) {
      auto it = levels_.find(level + 1);
      if (it != levels_.end() && it->second.exp != 0) next = it->second.exp;
    }
  }
  SetIntProperty(key(), u"next_level_exp", next);
  const int64_t value = level;
  const std::u16string icon = platform::FormatW(
      u"%d.%d.%d.%d", static_cast<int>(value % 4), static_cast<int>((value % 16) / 4),
      static_cast<int>((value % 64) / 16), static_cast<int>(value / 64));
  SetTextProperty(key(), u"level_icon", icon);
  if (previous != 0 && level != previous) ScheduleLevelChange(key());
}

}  // namespace tolvid
