/*
 * Keeps the privilege records of one product key in a map and publishes them as PrivStatusBlock
 * bytes. The mark, use, status and switch setters change a record under the store's lock, release
 * it and call Publish, which takes the lock again and has PublishLocked build the block.
 * AddPrivStatus, SetConditions, SetInstallTexts and Evaluate with a single id publish nothing, so
 * their changes show only after a later Publish.
 */
#include "stores/today_priv_status_impl.h"

#include "conditions/condition_evaluator.h"
#include "core/global_property_cache.h"
#include "core/user_info_data.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "stores/status_blocks.h"
#include "support/share_data.h"

namespace tolvid {

TOLVID_DEFINE_STORE_MANAGER(CTodayPrivStatusMgr)

namespace {

constexpr char16_t kRegInstallMarker[] = u"reginstall|";
// The default value is read as at most 520 characters and its terminator.
constexpr size_t kInstallValueBytes = 2 * 521;

}  // namespace

void CTodayPrivStatusImpl::Clear() {
  std::lock_guard<CJXMutex> guard(*this);
  privileges_.clear();
}

void CTodayPrivStatusImpl::AddPrivStatus(int32_t id, const PrivStatus& status) {
  std::lock_guard<CJXMutex> guard(*this);
  privileges_.emplace(id, status);
}

int32_t CTodayPrivStatusImpl::GetPrivStatus(int32_t id, PrivStatus* out) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = privileges_.find(id);
  if (it == privileges_.end()) return 0;
  *out = it->second;
  return 1;
}

void CTodayPrivStatusImpl::GetPrivStatusIds(std::vector<int32_t>* out) {
  out->clear();
  std::lock_guard<CJXMutex> guard(*this);
  for (const auto& entry : privileges_) out->push_back(entry.first);
}

int32_t CTodayPrivStatusImpl::HasPrivStatus(int32_t id) {
  std::lock_guard<CJXMutex> guard(*this);
  return privileges_.count(id) != 0 ? 1 : 0;
}

// Replaces the conditions only; condOk keeps its earlier result until Evaluate runs.
void CTodayPrivStatusImpl::SetConditions(int32_t id, const std::vector<ConditionRecord>& list,
                                         const std::u16string& conditionsor) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = privileges_.find(id);
  if (it == privileges_.end()) return;
  it->second.conditionList = list;
  it->second.conditionsor = conditionsor;
}

void CTodayPrivStatusImpl::SetInstallTexts(int32_t id, const std::u16string& target,
                                           const std::u16string& url) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = privileges_.find(id);
  if (it == privileges_.end()) return;
  it->second.installTarget = target;
  it->second.installUrl = url;
}

int32_t CTodayPrivStatusImpl::Evaluate(int32_t id) {
  if (id != -1) {
    std::lock_guard<CJXMutex> guard(*this);
    auto it = privileges_.find(id);
    if (it == privileges_.end() || it->second.conditionList.empty()) return 1;
    PrivStatus& s = it->second;
    s.condOk = EvaluateConditions(&s.conditionList, s.conditionsor, key());
    return s.condOk;
  }
  // Changed ids are gathered under the lock and published after this block releases it, so Publish
  // does not ask for the server time under this hold. An id removed in between has no record there
  // and is skipped.
  std::vector<int32_t> changed;
  {
    std::lock_guard<CJXMutex> guard(*this);
    for (auto& [priv_id, s] : privileges_) {
      if (s.conditionList.empty()) continue;
      const int32_t result = EvaluateConditions(&s.conditionList, s.conditionsor, key());
      if (result != s.condOk) {
        s.condOk = result;
        changed.push_back(priv_id);
      }
    }
  }
  for (int32_t priv_id : changed) Publish(priv_id);
  return 1;
}

// An absent id gives 0 here but 1 from Evaluate, so the two cannot stand in for each other.
int32_t CTodayPrivStatusImpl::GetCondOk(int32_t id) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = privileges_.find(id);
  return it != privileges_.end() ? it->second.condOk : 0;
}

void CTodayPrivStatusImpl::RefreshSwitch(int32_t id) {
  int32_t switch_on = 1;
  // Ids up to 1000 are not looked up and count as on. For id 1008 the entry is "tolv.400001.1008";
  // only a value that is found and equals 5 turns the privilege off, so a missing entry leaves it
  // on.
  if (id > 1000) {
    const std::u16string entry = platform::FormatW(u"%s.%d.%d", u"tolv", kSwitchCode, id);
    int64_t host_switch = 0;
    if (CGlobalPropertyCache::GetInstance().GetIntValue(entry.c_str(), &host_switch) != 0 &&
        host_switch == 5)
      switch_on = 0;
  }
  {
    std::lock_guard<CJXMutex> guard(*this);
    auto it = privileges_.find(id);
    if (it == privileges_.end() || it->second.switchOn == switch_on) return;
    it->second.switchOn = switch_on;
  }
  Publish(id);
}

int32_t CTodayPrivStatusImpl::MarkGot(int32_t id, int32_t time) {
  {
    std::lock_guard<CJXMutex> guard(*this);
    auto it = privileges_.find(id);
    if (it == privileges_.end()) return 0;
    it->second.getstate = 1;
    it->second.gettime = time;
  }
  Publish(id);
  return 1;
}

int32_t CTodayPrivStatusImpl::IsGot(int32_t id) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = privileges_.find(id);
  return it != privileges_.end() && it->second.getstate == 1 ? 1 : 0;
}

int32_t CTodayPrivStatusImpl::SetUse(int32_t id, int32_t usestate, int32_t usetime) {
  {
    std::lock_guard<CJXMutex> guard(*this);
    auto it = privileges_.find(id);
    if (it == privileges_.end()) return 0;
    it->second.usestate = usestate;
    it->second.usetime = usetime;
  }
  Publish(id);
  return 1;
}

void CTodayPrivStatusImpl::MarkExpired(int32_t id) {
  {
    std::lock_guard<CJXMutex> guard(*this);
    auto it = privileges_.find(id);
    if (it == privileges_.end() || it->second.expired == 1) return;
    it->second.expired = 1;
  }
  Publish(id);
}

void CTodayPrivStatusImpl::SetStatus2(int32_t id) {
  {
    std::lock_guard<CJXMutex> guard(*this);
    auto it = privileges_.find(id);
    // An absent id goes on to Publish, which finds no record and does nothing; a status that is
    // already 2 returns without publishing.
    if (it != privileges_.end()) {
      if (it->second.status == 2) return;
      it->second.status = 2;
    }
  }
  Publish(id);
}

int32_t CTodayPrivStatusImpl::IsStatusNot1(int32_t id) {
  std::lock_guard<CJXMutex> guard(*this);
  auto it = privileges_.find(id);
  return it != privileges_.end() && it->second.status != 1 ? 1 : 0;
}

// The url is copied under the lock, and the registry and disk are read after this hold ends. When
// PublishLocked calls this, its caller's hold remains, which works only because the lock is
// re-entrant.
int32_t CTodayPrivStatusImpl::IsNotInstalled(int32_t id) {
  std::u16string url;
  {
    std::lock_guard<CJXMutex> guard(*this);
    auto it = privileges_.find(id);
    if (it == privileges_.end()) return 0;
    url = it->second.installUrl;
  }
  // A url without the marker names nothing to check and counts as installed. In
  // "reginstall|SOFTWARE\Demo" the marker is at 0 and its 11 characters are skipped, which leaves
  // the key path "SOFTWARE\Demo"; text before the marker is ignored.
  const size_t marker = url.find(kRegInstallMarker);
  if (marker == std::u16string::npos) return 0;
  const std::u16string key_path =
      url.substr(marker + std::char_traits<char16_t>::length(kRegInstallMarker));
  std::u16string value;
  if (!platform::RegReadString(platform::Hive::kLocalMachine, key_path, u"", &value,
                               kInstallValueBytes))
    return 1;
  if (value.empty() || !platform::FileExists(value)) return 1;
  return 0;
}

// The caller must hold the lock, since this writes `expired` back into the record as well as
// reading it.
void CTodayPrivStatusImpl::PublishLocked(int32_t id, PrivStatus& s, int32_t now) {
  // Status 0 expires the privilege whatever its end time. Otherwise an end time above 0 counts
  // from its own second: with endtime 500 it is still valid at 499 and expired at 500. The flag
  // stays in the record, and a later publish does not take it back.
  if (s.status == 0) {
    s.expired = 1;
  } else if (s.expired == 0 && s.endtime > 0 && now >= s.endtime) {
    s.expired = 1;
  }
  PrivStatusBlock b{};
  b.size = sizeof(PrivStatusBlock);
  b.getstate = s.getstate;
  b.usestate = s.usestate;
  b.gettime = s.gettime;
  b.usetime = s.usetime;
  b.endtime = s.endtime;
  b.status = s.status;
  // Status 0 hides condOk and switchOn in the block only; the record keeps both values, so they
  // show again once the status is no longer 0.
  b.condOk = s.status == 0 ? 0 : s.condOk;
  b.expired = s.expired;
  b.switchOn = s.status == 0 ? 0 : s.switchOn;
  b.notInstalled = IsNotInstalled(id);
  b.notGot = s.getstate == 0 ? 1 : 0;
  b.special = (id == 1008 || id == 5001) ? 1 : 0;
  SetBytesItemProperty(key(), u"priv_status", id, &b, sizeof b);
}

void CTodayPrivStatusImpl::Publish(int32_t id) {
  // Read before the lock is taken, so this call adds no hold around the time lookup, and one value
  // of `now` serves all the blocks it publishes.
  const int32_t now = CUserInfoData::GetServerTime(key().c_str());
  std::lock_guard<CJXMutex> guard(*this);
  if (id != -1) {
    auto it = privileges_.find(id);
    if (it != privileges_.end()) PublishLocked(id, it->second, now);
    return;
  }
  // Spans the whole loop and, being declared after the guard, is destroyed before it, while the
  // lock is still held.
  CSharePropertyBatch batch;
  for (auto& [priv_id, s] : privileges_) PublishLocked(priv_id, s, now);
}

}  // namespace tolvid
