// The one way timer handlers and flows broadcast a record to the client
// windows of a product.
#pragma once

#include <cstdint>
#include <string>

namespace tolvid {

// Finds the instance of `product_key`, runs its pre-broadcast handler for
// codes 791, 792 and 794, and broadcasts (code, record, size) through its
// notification window. Does nothing when no instance is registered for the
// key. May be called from any thread.
void Notify(const std::u16string& product_key, uint32_t code, const void* record, uint32_t size);

}  // namespace tolvid
