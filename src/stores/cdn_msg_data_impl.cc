/*
 * Holds a product key's messages by id, stores them in a data file and publishes the eligible ones
 * to a named shared segment. AddMessage and Serialize fill the map under the store's lock.
 * OpenShareMem copies the map under that lock, releases it, then filters the copy by conditions
 * and by the daily privilege or task state. What passes is written to share_ and handed over with
 * Commit.
 */
#include "stores/cdn_msg_data_impl.h"

#include "conditions/condition_evaluator.h"
#include "stores/record_items.h"
#include "stores/today_priv_status_impl.h"
#include "stores/today_task_status_impl.h"
#include "support/log_utility.h"
#include "tolvid/segment_format.h"

namespace tolvid {

TOLVID_DEFINE_STORE_MANAGER(CCDNMsgDataMgr)

CCDNMsgDataImpl::~CCDNMsgDataImpl() {
  std::lock_guard<CJXMutex> guard(*this);
  messages_.clear();
  share_.Close();
}

std::u16string CCDNMsgDataImpl::GetFilePath() { return GetDataFilePath(u"VekDataMv1.dat"); }

void CCDNMsgDataImpl::Serialize(CSerializeArchive& archive) {
  std::lock_guard<CJXMutex> guard(*this);
  CCDNData::Serialize(archive);
  if (!archive.loading()) {
    archive.PutInt(static_cast<int32_t>(messages_.size()));
    for (const auto& [id, message] : messages_) items::PutMessageFile(archive, id, message);
    return;
  }
  const int32_t count = archive.GetInt();
  // Returning before the clear keeps the messages already held when the count cannot be read or is
  // not positive.
  if (archive.error() || count <= 0) return;
  messages_.clear();
  for (int32_t i = 0; i < count && items::More(archive); ++i) {
    MessageDefinition message;
    const int32_t id = items::GetMessage(archive, &message);
    messages_.emplace(id, std::move(message));
  }
}

void CCDNMsgDataImpl::Clear() {
  std::lock_guard<CJXMutex> guard(*this);
  messages_.clear();
}

void CCDNMsgDataImpl::AddMessage(int32_t id, const MessageDefinition& definition) {
  std::lock_guard<CJXMutex> guard(*this);
  // The size is tested before the id is looked up, so in a full store an id already held is also
  // logged and turned away.
  if (messages_.size() >= static_cast<size_t>(kMaxMessages)) {
    WriteLog(_NCRsLogUtility::GetInstance(), "msg count>%d", kMaxMessages);
    return;
  }
  messages_.emplace(id, definition);
}

int32_t CCDNMsgDataImpl::GetMessage(int32_t id, MessageDefinition* out) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = messages_.find(id);
  if (it == messages_.end()) return 0;
  *out = it->second;
  return 1;
}

int32_t CCDNMsgDataImpl::OpenShareMem() {
  // One publish fills share_ through many separate calls, from Reopen to Commit. This lock spans
  // them all, so two threads cannot mix their records in the same segment.
  std::lock_guard<std::mutex> publishing(publish_lock_);
  const std::u16string mapping = segment::MappingName(segment::Catalogue::kMessage, key());
  const std::u16string mutex = segment::MutexName(segment::Catalogue::kMessage, key());
  if (share_.Reopen(mapping.c_str(), mutex.c_str()) == 0)
    WriteLog(_NCRsLogUtility::GetInstance(), "open msg share mem error ");
  std::map<int32_t, MessageDefinition> snapshot;
  {
    std::lock_guard<CJXMutex> guard(*this);
    snapshot = messages_;
  }
  share_.PutInt(static_cast<int32_t>(snapshot.size()));
  // Conditions and daily states are looked at outside this store's lock;
  // each daily store's lock is taken on its own.
  CTodayPrivStatusImpl* privileges = CTodayPrivStatusMgr::GetInstance().GetData(key());
  CTodayTaskStatusImpl* tasks = CTodayTaskStatusMgr::GetInstance().GetData(key());
  for (auto& [id, m] : snapshot) {
    if (EvaluateConditions(&m.conditionList, m.conditionsor, key()) == 0) continue;
    bool publish = false;
    // A taskid up to 1000 needs no daily state: the conditions alone decide. From 1001 on, a
    // non-zero type makes the taskid a privilege id and type 0 makes it a task id. If the daily
    // store needed for that lookup is null, the message is left out.
    if (m.taskid < 1001) {
      publish = true;
    } else if (m.type != 0) {
      publish = privileges != nullptr && privileges->IsStatusNot1(m.taskid) == 0 &&
                privileges->GetCondOk(m.taskid) != 0;
    } else {
      publish =
          tasks != nullptr && tasks->IsHidden(m.taskid) == 0 && tasks->GetAvailable(m.taskid) != 0;
    }
    if (!publish) continue;
    share_.PutInt(id);
    share_.PutInt(m.taskid);
    for (const std::u16string* s : {&m.tit, &m.desc, &m.target, &m.url}) share_.PutString(*s);
    // Each 64-bit time goes out as two ints, low half first: 4294967298 becomes 2 and then 1. The
    // shift is done on the unsigned value so that a negative time keeps its bit pattern.
    share_.PutIntPair(static_cast<int32_t>(static_cast<uint64_t>(m.starttime)),
                      static_cast<int32_t>(static_cast<uint64_t>(m.starttime) >> 32));
    share_.PutIntPair(static_cast<int32_t>(static_cast<uint64_t>(m.endtime)),
                      static_cast<int32_t>(static_cast<uint64_t>(m.endtime) >> 32));
    share_.PutInt(m.type);
    share_.PutString(m.md5);
    items::PutEmptyTexts(share_, 4);
    items::PutZeros(share_, 4);
  }
  share_.Commit();
  return 1;
}

}  // namespace tolvid
