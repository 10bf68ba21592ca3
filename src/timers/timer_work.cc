/*
 * Gives the handlers flow starting, strict integer parsing and a shared random generator.
 * TimerIntValue builds on ReadTimerInt and adds the demand that nothing follows the number.
 * Seeding and drawing go through the same lock, so they may come from different threads.
 */
#include "timers/timer_work.h"

#include <limits>
#include <mutex>
#include <random>

#include "net/jx_task_mgr.h"

namespace tolvid {

namespace {

struct TimerRandom {
  // Guards engine; a leaf lock.
  std::mutex lock;
  std::minstd_rand engine;
};

TimerRandom& Random() {
  static TimerRandom random;
  return random;
}

}  // namespace

bool StartTimerFlow(const std::u16string& product_key, int32_t type, intptr_t param,
                    FlowStart how) {
  // A flow is never the reason the process-wide manager is created again after
  // a Stop removed it.
  CJXTaskMgr* mgr = FindTaskMgr();
  IJXTask* task = mgr != nullptr ? mgr->GetTask(product_key.c_str(), type) : nullptr;
  if (task == nullptr) return false;
  // A direct start leaves the task's callback and context as they are.
  if (how == FlowStart::kWithSetters) {
    task->SetCallback(nullptr);
    task->SetContext(nullptr);
  }
  const int32_t result = task->Start(product_key.c_str(), param);
  // A task already running counts as success, because the wanted work is under way.
  return result == kStartHandedOver || result == kStartAlreadyRunning;
}

std::optional<int32_t> ReadTimerInt(std::u16string_view text, size_t* pos) {
  size_t i = *pos;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  const size_t digits_from = i;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is;
    // 2147483648 is refused at its tenth digit.
    if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  }
  // Catches an empty text and a lone sign.
  if (i == digits_from) return std::nullopt;
  *pos = i;
  return static_cast<int32_t>(negative ? -value : value);
}

std::optional<int32_t> TimerIntValue(std::u16string_view text) {
  size_t pos = 0;
  const std::optional<int32_t> value = ReadTimerInt(text, &pos);
  // "12" gives 12, while "12a" stops at position 2 of 3 and gives nothing.
  if (!value || pos != text.size()) return std::nullopt;
  return value;
}

void SeedTimerRandom(uint32_t seed) {
  TimerRandom& random = Random();
  std::lock_guard<std::mutex> hold(random.lock);
  // The engine rejects a zero state; seed() maps 0 to its default.
  random.engine.seed(seed);
}

uint32_t NextTimerRandom() {
  TimerRandom& random = Random();
  std::lock_guard<std::mutex> hold(random.lock);
  // The engine's smallest number is 1; subtracting it makes the range start at 0.
  return static_cast<uint32_t>(random.engine() - std::minstd_rand::min());
}

}  // namespace tolvid
