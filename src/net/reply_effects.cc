/*
 * Turns values from service replies into shared properties, a pass-day update or a window
 * notification, and reads texts and numbers out of a task context. The functions keep no state of
 * their own.
 */
#include "net/reply_effects.h"

#include "core/notify.h"
#include "core/timer_pass_day.h"
#include "net/json_reply.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "support/share_data.h"
#include "tolvid/records.h"

namespace tolvid {

void ApplyServiceTime(std::u16string_view product_key, int32_t t) {
  if (CTimerPassDay* pass_day = TimerPassDayHandler().Get()) pass_day->SetServiceTime(t);
  CSharePropertyBatch batch;
  SetIntProperty(product_key, u"srv_time", t);
  // Stored beside the service time so that the two form a pair. The cast wraps: a count of
  // 2147483648 is stored as -2147483648.
  SetIntProperty(product_key, u"local_time", static_cast<int32_t>(platform::GetTickCount()));
}

void NotifyMemberChange(std::u16string_view product_key, int32_t kind) {
  MemberChangeRecord record{};
  record.size = sizeof(record);
  record.kind = kind;
  platform::CopyToArray(product_key, record.product_key, std::size(record.product_key));
  Notify(std::u16string(product_key), kNotifyMemberChange, &record, sizeof(record));
}

bool ContextText(IJXTaskContext* context, int32_t key, std::u16string* out) {
  if (context == nullptr) return false;
  platform::Variant value;
  context->GetParam(key, &value);
  // The kind is tested because GetParam's status does not tell a missing key; out is then left
  // unchanged.
  if (value.kind != platform::Variant::Kind::kText) return false;
  *out = std::move(value.text);
  return true;
}

// For example, "37x" gives 37.
int32_t DecimalValue(std::u16string_view text) { return AtoiClamped(platform::Utf16ToUtf8(text)); }

}  // namespace tolvid
