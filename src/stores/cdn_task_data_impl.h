// The task catalogue store of a product key: every TaskDefinition by task
// id, its data file "VekDataTv1.dat" and the task segment.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "stores/cdn_data.h"
#include "stores/cdn_data_mgr.h"
#include "stores/cdn_task_data.h"
#include "stores/proc_share_data.h"

namespace tolvid {

class CCDNTaskDataImpl : public CCDNData, public CCDNTaskData {
 public:
  static constexpr int32_t kMaxTasks = 200;
  static constexpr int32_t kFirstId = 1000;

  CCDNTaskDataImpl() = default;
  ~CCDNTaskDataImpl() override;

  void Serialize(CSerializeArchive& archive) override;
  std::u16string GetFilePath() override;
  std::u16string GetWebFilePath() override;

  void Clear() override;
  void SetVersion(const std::u16string& version) override { CCDNData::SetVersion(version); }
  void AddTask(int32_t id, const TaskDefinition& definition) override;
  void AdoptTask(int32_t id, TaskDefinition&& definition) override;
  int32_t GetTask(int32_t id, TaskDefinition* out) override;
  int32_t GetTaskSteps(int32_t id, std::vector<std::u16string>* out) override;
  // Empties `out`, then appends every id held, ascending.
  void GetTaskIds(std::vector<int32_t>* out);
  // Publishes every task to the task segment; 1.
  int32_t OpenShareMem();

 private:
  std::map<int32_t, TaskDefinition> tasks_;
  // Serialises publishes (staging and commit) of this store; taken before
  // the store lock, never inside it.
  std::mutex publish_lock_;
  CProcShareData share_;
};

class CCDNTaskDataMgr : public CCDNDataMgr<CCDNTaskDataImpl> {
 public:
  static CCDNTaskDataMgr& GetInstance();
};

}  // namespace tolvid
