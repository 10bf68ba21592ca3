// Fuzzes the text of a client's 814 request: the bytes are the UTF-16 text
// of any length. A text is refused, or it gives a direct award whose kind is
// 1 to 199, whose amount is positive and whose tip fits the tip record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "timers/timer_add_exp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  const std::unique_ptr<tolvid::CTimerAddExp> award = tolvid::CTimerAddExp::FromText(text);
  if (award == nullptr) return 0;
  if (award->task_id() != 0 || award->kind() < 1 || award->kind() > 199 || award->amount() <= 0 ||
      award->tip_text().size() > tolvid::CTimerAddExp::kMaxTipUnits ||
      award->tip_text().find(u'\0') != std::u16string::npos) {
    std::abort();
  }
  return 0;
}
