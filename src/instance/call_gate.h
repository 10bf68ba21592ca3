// The door of an object that several threads call into and that one of them
// finally shuts: calls enter and leave, and shutting waits until every other
// thread has left, so that afterwards no thread runs inside the object.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tolvid {

class CCallGate {
 public:
  CCallGate() = default;
  CCallGate(const CCallGate&) = delete;
  CCallGate& operator=(const CCallGate&) = delete;

  // Enters unless the gate is shut; true when entered (then Leave once).
  // A thread may enter again while inside.
  bool Enter();
  void Leave();

  // Shuts the gate for good and waits until no thread but the caller is
  // inside (the caller's own entries, further up its stack, stay). Must not
  // be called while holding a lock that a thread inside may wait for.
  void ShutAndDrain();

  // True once ShutAndDrain has begun.
  bool shut() const;

  // Enters for the lifetime of the scope; false when the gate was shut.
  class Scope {
   public:
    explicit Scope(CCallGate& gate) : gate_(gate), entered_(gate.Enter()) {}
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() {
      if (entered_) gate_.Leave();
    }
    explicit operator bool() const { return entered_; }

   private:
    CCallGate& gate_;
    bool entered_;
  };

 private:
  // Guards the fields below; a leaf of the library's lock order.
  mutable std::mutex lock_;
  std::condition_variable left_;
  bool shut_ = false;
  // Entries per thread inside.
  std::map<std::thread::id, int> inside_;
};

}  // namespace tolvid
