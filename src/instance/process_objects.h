// The process-wide objects that every started experience-login instance uses:
// the shared property store, the network module with its HTTP task manager,
// and the task manager with every task of every product key. Instances of
// several product keys share them; they are brought up by a Start and torn
// down only when the last started instance stops, so a raw task pointer that
// one instance's threads hold is never freed by another instance's Stop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tolvid {

// One process-wide object (Get). Its lock guards the bring-up, the count of
// instances using the objects and the tear-down flag; a tear-down runs with
// the lock released (it joins the network thread) while the flag keeps every
// Acquire waiting. See the lock order in vek_exp_login_proxy.h.
class CProcessObjects {
 public:
  // The process's object.
  static CProcessObjects& Get();

  CProcessObjects(const CProcessObjects&) = delete;
  CProcessObjects& operator=(const CProcessObjects&) = delete;

  // Loads the property store and the network module (each reused when
  // loaded) and makes sure the task manager exists; on success counts one
  // user and returns 1. On failure returns 0 and counts nothing; a network
  // module that does not load undoes this call's property store load. Waits
  // while a tear-down runs, so it never brings up under one. Call with no
  // lock of the library held.
  int32_t Acquire();

  // Uncounts one user of a Start that failed after Acquire, without tearing
  // anything down: the objects stay loaded, and the next Acquire reuses them.
  void Abandon();

  // Uncounts one user; the last one tears down, in this order: the network
  // module is shut down (HttpUninit fails the requests in flight and joins
  // the network thread, so no outcome can reach a task afterwards), then
  // every task and the task manager are deleted, then the property store is
  // released. Call with no lock of the library held, and not from the
  // network module's thread.
  void Release();

  // Instances counted now.
  int32_t users() const;

 private:
  CProcessObjects() = default;
  ~CProcessObjects() = default;

  // Guards the fields below; held for the whole bring-up, never across the
  // tear-down. First in the library's lock order.
  mutable std::mutex lock_;
  // Signalled when a tear-down ends.
  std::condition_variable torn_down_;
  int32_t users_ = 0;
  // True while the last Release tears down (users_ is 0 then).
  bool tearing_down_ = false;
};

}  // namespace tolvid
