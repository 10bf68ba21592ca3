/*
 * Keeps texts in a map by integer key behind one lock and hands them out as copies. The variant
 * calls do the work and take the lock; the text helpers only wrap them. A missing key is no error:
 * the caller's variant stays as it was, so readers must look at its kind.
 */
#include "net/jx_task_context.h"

#include <mutex>
#include <new>

#include "core/status.h"

namespace tolvid {
namespace {

constexpr int32_t kEOutOfMemory = static_cast<int32_t>(0x8007000Eu);  // E_OUTOFMEMORY

}  // namespace

int32_t CJXTaskContext::GetParam(int32_t key, platform::Variant* out) {
  if (out == nullptr) return kEInvalidArg;
  std::lock_guard<CJXMutex> hold(*this);
  auto it = params_.find(key);
  if (it == params_.end()) return 0;
  try {
    // The allocating copy comes before the first write to out, so running out of memory cannot
    // leave kind and text half changed.
    std::u16string copy = it->second;
    out->kind = platform::Variant::Kind::kText;
    out->text = std::move(copy);
  } catch (const std::bad_alloc&) {
    return kEOutOfMemory;  // out untouched
  }
  return 0;
}

int32_t CJXTaskContext::SetParam(int32_t key, const platform::Variant* value) {
  // Null and non-text values are ignored, yet still return 0.
  if (value == nullptr || value->kind != platform::Variant::Kind::kText) return 0;
  std::lock_guard<CJXMutex> hold(*this);
  try {
    params_.emplace(key, value->text);  // an existing key keeps its value
  } catch (const std::bad_alloc&) {
    return kEOutOfMemory;
  }
  return 0;
}

int32_t CJXTaskContext::ClearParams() {
  std::lock_guard<CJXMutex> hold(*this);
  params_.clear();
  return 0;
}

void CJXTaskContext::SetText(int32_t key, std::u16string_view value) {
  platform::Variant v = platform::Variant::FromText(std::u16string(value));
  SetParam(key, &v);
}

bool CJXTaskContext::GetText(int32_t key, std::u16string* out) {
  platform::Variant v;
  GetParam(key, &v);
  // The status is 0 for a missing key too, so the kind decides.
  if (v.kind != platform::Variant::Kind::kText) return false;
  if (out != nullptr) *out = std::move(v.text);
  return true;
}

}  // namespace tolvid
