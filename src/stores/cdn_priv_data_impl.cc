#include "stores/cdn_priv_data_impl.h"

#include <memory>
#include <unordered_map>

#include "conditions/condition_evaluator.h"
#include "platform/text.h"
#include "stores/record_items.h"
#include "support/log_utility.h"
#include "tolvid/segment_format.h"

namespace tolvid {

TOLVID_DEFINE_STORE_MANAGER(CCDNPrivDataMgr)

CCDNPrivDataImpl::~CCDNPrivDataImpl() {
  std::lock_guard<CJXMutex> guard(*this);
  privileges_.clear();
  share_.Close();
}

std::u16string CCDNPrivDataImpl::GetFilePath() { return GetDataFilePath(u"VekDataPv2.dat"); }

std::u16string CCDNPrivDataImpl::GetWebFilePath() {
  return MemberDataFilePath(u"VekWebDataPv1.dat");
}

void CCDNPrivDataImpl::Serialize(CSerializeArchive& archive) {
  std::lock_guard<CJXMutex> guard(*this);
  CCDNData::Serialize(archive);
  if (!archive.loading()) {
    archive.PutInt(static_cast<int32_t>(privileges_.size()));
    for (const auto& [id, priv] : privileges_) items::PutPriv(archive, id, priv, true);
    return;
  }
  const int32_t count = archive.GetInt();
  if (archive.error() || count <= 0) return;
  privileges_.clear();
  for (int32_t i = 0; i < count && items::More(archive); ++i) {
    PrivilegeDefinition priv;
    const int32_t id = items::GetPriv(archive, &priv);
    privileges_.emplace(id, std::move(priv));
  }
}

void CCDNPrivDataImpl::Clear() {
  std::lock_guard<CJXMutex> guard(*this);
  privileges_.clear();
}

void CCDNPrivDataImpl::AddPriv(int32_t id, const PrivilegeDefinition& definition) {
  if (id < kFirstId) return;
  std::lock_guard<CJXMutex> guard(*this);
  if (privileges_.size() >= static_cast<size_t>(kMaxPrivileges)) {
    WriteLog(_NCRsLogUtility::GetInstance(), "priv count>%d", kMaxPrivileges);
    return;
  }
  privileges_.emplace(id, definition);
}

int32_t CCDNPrivDataImpl::GetPriv(int32_t id, PrivilegeDefinition* out) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = privileges_.find(id);
  if (it == privileges_.end()) return 0;
  *out = it->second;
  return 1;
}

void CCDNPrivDataImpl::GetPrivIds(std::vector<int32_t>* out) {
  out->clear();
  std::lock_guard<CJXMutex> guard(*this);
  for (const auto& entry : privileges_) out->push_back(entry.first);
}

namespace {

// Show conditions read from their text, keyed by that text, so that a
// publish or a status step evaluates each one without reparsing its JSON.
// Keying by the text itself means a changed definition simply finds (or
// adds) another entry. The lock is a leaf: it may be taken under a store
// lock and nothing is taken, nor any condition evaluated, while it is held.
class ShowConditionCache {
 public:
  std::shared_ptr<const ParsedConditionText> Get(const std::u16string& text) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto it = entries_.find(text);
      if (it != entries_.end()) return it->second;
    }
    auto parsed = std::make_shared<const ParsedConditionText>(
        ParseConditionText(platform::Utf16ToUtf8(text)));
    std::lock_guard<std::mutex> guard(lock_);
    // Bounded: texts of definitions no longer held are dropped wholesale.
    if (entries_.size() >= kMaxEntries) entries_.clear();
    entries_.emplace(text, parsed);
    return parsed;
  }

 private:
  static constexpr size_t kMaxEntries = 4 * CCDNPrivDataImpl::kMaxPrivileges;
  std::mutex lock_;
  std::unordered_map<std::u16string, std::shared_ptr<const ParsedConditionText>> entries_;
};

ShowConditionCache& ShowConditions() {
  static ShowConditionCache cache;
  return cache;
}

}  // namespace

int32_t CCDNPrivDataImpl::IsPrivShown(const PrivilegeDefinition& definition) {
  if (definition.client.conditionsExt.empty()) return 1;
  return EvaluateParsedCondition(*ShowConditions().Get(definition.client.conditionsExt));
}

int32_t CCDNPrivDataImpl::OpenShareMem() {
  std::lock_guard<std::mutex> publishing(publish_lock_);
  const std::u16string mapping = segment::MappingName(segment::Catalogue::kPrivilege, key());
  const std::u16string mutex = segment::MutexName(segment::Catalogue::kPrivilege, key());
  if (share_.Reopen(mapping.c_str(), mutex.c_str()) == 0)
    WriteLog(_NCRsLogUtility::GetInstance(), "open priv share mem error ");
  {
    // The show conditions are evaluated under the store lock (their
    // handlers take only the daily status locks); the shown privileges are
    // staged straight from the map into the writer's private buffer. The
    // named mutex is waited for only in Commit, after the lock is released.
    std::lock_guard<CJXMutex> guard(*this);
    std::vector<int32_t> shown;
    for (const auto& [id, priv] : privileges_) {
      if (IsPrivShown(priv) != 0) shown.push_back(id);
    }
    share_.PutInt(static_cast<int32_t>(shown.size()));
    for (int32_t id : shown) items::PutPriv(share_, id, privileges_.at(id), false);
  }
  share_.Commit();
  return 1;
}

}  // namespace tolvid
