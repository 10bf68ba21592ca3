// The one way timer handlers and flows broadcast a record to the client
// windows of a product.
#pragma once

#include <cstdint>
#include <string>

namespace tolvid {

// Finds the instance of `product_key` (0 when none is registered or it
// stops), runs its pre-broadcast handler for codes 791, 792 and 794, and
// broadcasts (code, record, size) through its notification window, except a
// 792 whose reason is the quiet marker. A record counts for a handler when
// it holds the fields the handler reads (791: up to the error code, 792: up
// to the reason, 794: up to the result); trailing bytes are ignored, and a
// shorter record counts as none. Returns 1. Any thread; no lock is held
// while the handler runs or the record is sent.
int32_t Notify(const std::u16string& product_key, uint32_t code, const void* record, uint32_t size);

}  // namespace tolvid
