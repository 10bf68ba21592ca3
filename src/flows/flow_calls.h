// What the member flows share: obtaining and starting one service call with a
// flow as its callback, the "last_error" property and the text of a profile
// request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/jx_task.h"

namespace tolvid {

// The idle call of (product key, type) from the process's task manager, or
// null when it is running, unknown or cannot be made.
IJXTask* ObtainCall(const std::u16string& product_key, int32_t type);

// Sets the callback and the context of `call` and starts it for the product
// key without an argument; returns the call's start status (0 handed over,
// 1 already running, negative when nothing started and no outcome follows).
int32_t StartCall(IJXTask* call, IJXTaskCallback* callback, IJXTaskContext* context,
                  const std::u16string& product_key);

// The product's "last_error" property := value.
void SetLastError(const std::u16string& product_key, int32_t value);

// The one-member JSON object {name: value} in compact form, as the profile
// calls send it.
std::u16string ProfileRequestText(const std::u16string& name, const std::u16string& value);

// The code a flow reports when a service call it needs could not be started
// (the code of a request the network module refused).
inline constexpr int32_t kCallNotStartedCode = -1;

}  // namespace tolvid

namespace tolvid {

// Copies `text` into a record's fixed array: at most `capacity` code units,
// the rest zero (a text that fills the array has no terminator).
void CopyFullArray(std::u16string_view text, char16_t* array, size_t capacity);

}  // namespace tolvid
