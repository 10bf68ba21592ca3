// The level table store of a product key: the experience at which each level
// is reached, its data file "VekDataLv1.dat", and the level properties
// ("level", "next_level_exp", "level_icon") computed from a total.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "stores/cdn_data.h"
#include "stores/cdn_data_mgr.h"
#include "stores/cdn_level_data.h"

namespace tolvid {

class CCDNLevelDataImpl : public CCDNData, public CCDNLevelData {
 public:
  // "next_level_exp" of the highest level.
  static constexpr int32_t kNoNextLevel = 16777215;
  // The timer id and interval (seconds) of the level-change handler.
  static constexpr int32_t kLevelChangeTimerId = 7;
  static constexpr int32_t kLevelChangeInterval = 10;

  void Serialize(CSerializeArchive& archive) override;
  std::u16string GetFilePath() override;

  void AddLevel(int32_t id, const LevelEntry& entry) override;
  int32_t Save() override;
  // The entry of `id`, or none.
  std::optional<LevelEntry> GetLevelExp(int32_t id);
  // The highest level whose exp is at most `total` (0 below every level),
  // applied with SetLevel; -1 when the table cannot give one.
  int32_t UpdateByExp(int32_t total);
  // Publishes the level properties; a change from a non-zero level schedules
  // the level-change handler on the key's instance.
  void SetLevel(int32_t level);

 private:
  std::map<int32_t, LevelEntry> levels_;
};

class CCDNLevelDataMgr : public CCDNDataMgr<CCDNLevelDataImpl> {
 public:
  static CCDNLevelDataMgr& GetInstance();
};

}  // namespace tolvid
