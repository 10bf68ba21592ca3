// The daily privilege status store of a product key: one PrivStatus per
// privilege, published as "priv_status" byte properties. Memory only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "stores/cdn_data.h"
#include "stores/cdn_data_mgr.h"
#include "stores/today_priv_status.h"

namespace tolvid {

// Lock: the store's own (re-entrant), taken before CTodayTaskStatus's when
// both are held (its conditions may look at the task store).
class CTodayPrivStatusImpl : public CCDNData, public CTodayPrivStatus {
 public:
  // The process property cache entry of a privilege switch ("tolv", 400001,
  // id).
  static constexpr int32_t kSwitchCode = 400001;

  void Serialize(CSerializeArchive&) override {}

  void Clear() override;
  void AddPrivStatus(int32_t id, const PrivStatus& status) override;
  int32_t GetPrivStatus(int32_t id, PrivStatus* out);
  // Empties `out`, then appends the ids held, ascending.
  void GetPrivStatusIds(std::vector<int32_t>* out);
  int32_t HasPrivStatus(int32_t id) override;

  void SetConditions(int32_t id, const std::vector<ConditionRecord>& list,
                     const std::u16string& conditionsor);
  void SetInstallTexts(int32_t id, const std::u16string& target, const std::u16string& url);
  // With an id: evaluates its conditions into condOk and returns it (1 when
  // absent or without conditions). With -1: evaluates all, publishing each
  // privilege whose condOk changed; returns 1.
  int32_t Evaluate(int32_t id);
  // condOk; 0 when absent.
  int32_t GetCondOk(int32_t id);
  void RefreshSwitch(int32_t id) override;

  int32_t MarkGot(int32_t id, int32_t time) override;
  int32_t IsGot(int32_t id) override;
  int32_t SetUse(int32_t id, int32_t usestate, int32_t usetime) override;
  void MarkExpired(int32_t id);
  void SetStatus2(int32_t id);
  // 1 when present with a status other than 1.
  int32_t IsStatusNot1(int32_t id);
  // 1 when the install url names ("reginstall|<HKLM key>") a key whose
  // default value is missing, empty or names no existing file.
  int32_t IsNotInstalled(int32_t id);
  // Updates `expired` and publishes the block of `id`, or of every
  // privilege with -1.
  void Publish(int32_t id);

 private:
  void PublishLocked(int32_t id, PrivStatus& status, int32_t now);

  std::map<int32_t, PrivStatus> privileges_;
};

class CTodayPrivStatusMgr : public CCDNDataMgr<CTodayPrivStatusImpl> {
 public:
  static CTodayPrivStatusMgr& GetInstance();
};

}  // namespace tolvid
