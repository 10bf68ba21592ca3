// Awards experience from the timer manager: a direct award of an amount
// (task id 0) or the award of a task the user has done (ids above 1000).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/timer_handler.h"

namespace tolvid {

class CTimerAddExp : public CTimerHandler {
 public:
  static constexpr int32_t kTimerId = 6;
  // The status-store record that holds the day's direct awards: hidden, so
  // it counts in "today_exp" and in no task count, and reset with the day.
  static constexpr int32_t kDirectAwardRecord = 0;
  // Bounds of an 814 text: its leading kind, and the tip's length.
  static constexpr int32_t kMinTextKind = 1;
  static constexpr int32_t kMaxTextKind = 199;
  static constexpr size_t kMaxTipUnits = 127;

  CTimerAddExp(int32_t task_id, int32_t amount, int32_t kind, bool tip,
               std::u16string tip_text = {});

  // A direct award filled from an 814 request text "kind|amount[|tip]": kind
  // 1 to 199, amount a positive integer, the tip the text after the second
  // "|" (at most 127 code units). Empty for a refused text.
  static std::unique_ptr<CTimerAddExp> FromText(std::u16string_view text);

  // Task 0: direct award; above 1000: task award; 1 to 1000: nothing.
  // Always finishes.
  int32_t OnTimer() override;

  int32_t task_id() const { return task_id_; }
  int32_t amount() const { return amount_; }
  int32_t kind() const { return kind_; }
  bool tip() const { return tip_ != 0; }
  const std::u16string& tip_text() const { return tip_text_; }

 private:
  void DirectAward(const std::u16string& key);
  void TaskAward(const std::u16string& key);

  int32_t task_id_;
  int32_t amount_;
  int32_t kind_;
  int32_t tip_;
  std::u16string tip_text_;
};

}  // namespace tolvid
