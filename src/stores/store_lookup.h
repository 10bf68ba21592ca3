// How a subsystem reaches a store or handler that another subsystem owns
// without depending on its manager: the owner installs a lookup function once,
// and every caller asks through it. While nothing is installed, no such store
// exists in the process, and callers take their "store missing" path.
#pragma once

#include <atomic>
#include <string_view>

namespace tolvid {

// A per-product-key lookup of objects of type T.
template <class T>
class CStoreLookup {
 public:
  using Fn = T* (*)(std::u16string_view product_key);

  // Installs (or with null removes) the owner's lookup; any thread.
  void Install(Fn fn) { fn_.store(fn); }

  // The product key's object, or null when the owner has none (or none is
  // installed).
  T* Find(std::u16string_view product_key) const {
    Fn fn = fn_.load();
    return fn == nullptr ? nullptr : fn(product_key);
  }

 private:
  std::atomic<Fn> fn_{nullptr};
};

// A lookup of a process-wide object of type T, which the owner may create on
// demand.
template <class T>
class CProcessObjectLookup {
 public:
  using Fn = T* (*)();

  void Install(Fn fn) { fn_.store(fn); }

  // The process-wide object, or null when the owner has none.
  T* Get() const {
    Fn fn = fn_.load();
    return fn == nullptr ? nullptr : fn();
  }

 private:
  std::atomic<Fn> fn_{nullptr};
};

}  // namespace tolvid
