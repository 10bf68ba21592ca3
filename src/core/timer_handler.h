// The base of every piece of periodic or delayed member work that a product's
// timer manager runs.
#pragma once

#include <cstdint>
#include <string>

namespace tolvid {

class CTimerHandler {
 public:
  CTimerHandler() = default;
  CTimerHandler(const CTimerHandler&) = delete;
  CTimerHandler& operator=(const CTimerHandler&) = delete;
  virtual ~CTimerHandler();

  // Runs the work on the thread of the product's window, under the manager's
  // lock. Non-zero: finished, the manager drops the registration (destroying
  // the handler when owned); 0: stays registered and is re-armed.
  virtual int32_t OnTimer();

  // Whether the manager destroys the handler when it is finished, removed or
  // cleared; otherwise the handler belongs to someone else.
  bool owned() const { return owned_ != 0; }
  void set_owned(bool owned) { owned_ = owned ? 1 : 0; }

  // The product key the manager gives the handler before each run.
  const std::u16string& product_key() const { return product_key_; }
  void set_product_key(const std::u16string& key) { product_key_ = key; }

 private:
  int32_t owned_ = 0;
  std::u16string product_key_;
};

}  // namespace tolvid
