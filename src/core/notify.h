// The one way timer handlers and flows broadcast a record to the client
// windows of a product.
#pragma once

#include <cstdint>
#include <string>

namespace tolvid {

// Finds the instance of `product_key` (0 when none is registered), runs its
// pre-broadcast handler for codes 791, 792 and 794 (a record shorter than the
// code's layout counts as none), and broadcasts (code, record, size) through
// its notification window, except a 792 whose reason is the quiet marker.
// Returns 1. May be called from any thread.
int32_t Notify(const std::u16string& product_key, uint32_t code, const void* record, uint32_t size);

}  // namespace tolvid
