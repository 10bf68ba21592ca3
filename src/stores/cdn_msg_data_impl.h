// The member message store of a product key: every MessageDefinition by
// message id, its data file "VekDataMv1.dat", and the message segment, which
// carries the messages whose conditions hold and whose task or privilege is
// in the right daily state.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "stores/cdn_data.h"
#include "stores/cdn_data_mgr.h"
#include "stores/cdn_msg_data.h"
#include "stores/proc_share_data.h"

namespace tolvid {

class CCDNMsgDataImpl : public CCDNData, public CCDNMsgData {
 public:
  static constexpr int32_t kMaxMessages = 300;

  CCDNMsgDataImpl() = default;
  ~CCDNMsgDataImpl() override;

  void Serialize(CSerializeArchive& archive) override;
  std::u16string GetFilePath() override;

  // Removes every message.
  void Clear();
  void SetVersion(const std::u16string& version) override { CCDNData::SetVersion(version); }
  void AddMessage(int32_t id, const MessageDefinition& definition) override;
  // 1 and a copy when held, else 0.
  int32_t GetMessage(int32_t id, MessageDefinition* out);
  // Publishes the messages that pass to the message segment; 1.
  int32_t OpenShareMem();

 private:
  std::map<int32_t, MessageDefinition> messages_;
  // Serialises publishes of this store; taken before the store lock.
  std::mutex publish_lock_;
  CProcShareData share_;
};

class CCDNMsgDataMgr : public CCDNDataMgr<CCDNMsgDataImpl> {
 public:
  static CCDNMsgDataMgr& GetInstance();
};

}  // namespace tolvid
