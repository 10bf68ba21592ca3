// Effects that several service replies share: the service time, the member
// change notification, and reading a task context's texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/jx_task.h"

namespace tolvid {

// The service time t arrived: the pass-day handler's day clock follows it
// (when the handler exists), "srv_time" := t and "local_time" := the tick
// count now.
void ApplyServiceTime(std::u16string_view product_key, int32_t t);

// Broadcasts the 80-byte member change record (code 815) of `kind` to the
// product's client windows.
void NotifyMemberChange(std::u16string_view product_key, int32_t kind);

// The text of a context key; false when the context is null or the key is
// absent.
bool ContextText(IJXTaskContext* context, int32_t key, std::u16string* out);

// The leading decimal integer of a context text (atoi rules, clamped).
int32_t DecimalValue(std::u16string_view text);

}  // namespace tolvid
