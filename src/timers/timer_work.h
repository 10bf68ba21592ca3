// What the timer handlers share: starting a flow through the task manager and
// the process's pseudo-random numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvid {

// How a handler starts a flow: with a null callback and context set first,
// or directly (Start alone).
enum class FlowStart { kWithSetters, kDirect };

// Gets the task of (product_key, type) and starts it with `param`. True when
// the work was handed over or the task was running already; false when the
// task manager gave no task (busy, unknown type) or Start refused.
bool StartTimerFlow(const std::u16string& product_key, int32_t type, intptr_t param, FlowStart how);

// Reads an optionally signed decimal integer at `*pos` and advances past it.
// Empty (pos unchanged) when there are no digits or the value leaves 32 bits.
std::optional<int32_t> ReadTimerInt(std::u16string_view text, size_t* pos);
// The integer that a whole text holds; empty for any other text.
std::optional<int32_t> TimerIntValue(std::u16string_view text);

// Seeds the process's pseudo-random generator.
void SeedTimerRandom(uint32_t seed);
// The generator's next number (0 to 2147483646); any thread.
uint32_t NextTimerRandom();

}  // namespace tolvid
