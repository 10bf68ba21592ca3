// How a subsystem reaches a store or handler that another subsystem owns
// without depending on its manager: the owner installs a lookup function once,
// and every caller asks through it. While nothing is installed, no such store
// exists in the process, and callers take their "store missing" path.
#pragma once

#include <atomic>
#include <string_view>

namespace tolvid {

// A per-product-key lookup of objects of type T. The owner's objects live
// until the process ends, so a pointer found here stays valid on any thread.
template <class T>
class CStoreLookup {
 public:
  using Fn = T* (*)(std::u16string_view product_key);

  // Installs (or with null removes) the owner's lookup, used both to find
  // and to get-or-create; any thread.
  void Install(Fn fn) { Install(fn, fn); }
  // Installs a lookup that only finds and one that creates on demand.
  void Install(Fn find, Fn get_or_create) {
    find_.store(find);
    get_or_create_.store(get_or_create);
  }

  // The product key's object, or null when the owner has none (or none is
  // installed). Whether the owner creates it on demand is the owner's
  // choice: the store managers do, since every store is created by its
  // first request.
  T* Find(std::u16string_view product_key) const {
    Fn fn = find_.load();
    return fn == nullptr ? nullptr : fn(product_key);
  }

  // The product key's object, created on demand by the owner; null for an
  // empty key, when none is installed or creation failed.
  T* GetOrCreate(std::u16string_view product_key) const {
    Fn fn = get_or_create_.load();
    return fn == nullptr ? nullptr : fn(product_key);
  }

 private:
  std::atomic<Fn> find_{nullptr};
  std::atomic<Fn> get_or_create_{nullptr};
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
