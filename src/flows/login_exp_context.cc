/*
 * Keeps the sign-in flow's parameters as texts keyed by number, shared by the steps under one
 * lock. SetParam adds a key but leaves an existing one as it is, while Replace overwrites it.
 * GetParam and GetText hand out copies, so a caller holds no reference into the map.
 */
#include "flows/login_exp_context.h"

#include <new>

#include "core/status.h"

namespace tolvid {
namespace {
constexpr int32_t kEOutOfMemory = static_cast<int32_t>(0x8007000Eu);  // E_OUTOFMEMORY
}  // namespace

int32_t CLoginExpContext::GetParam(int32_t key, platform::Variant* out) {
  if (out == nullptr) return kEInvalidArg;
  std::lock_guard<std::mutex> guard(lock_);
  auto it = params_.find(key);
  if (it == params_.end()) return 0;
  try {
    // Copied before out is touched, so running out of memory here leaves the caller's variant
    // unchanged.
    std::u16string copy = it->second;
    out->kind = platform::Variant::Kind::kText;
    out->text = std::move(copy);
  } catch (const std::bad_alloc&) {
    return kEOutOfMemory;
  }
  return 0;
}

int32_t CLoginExpContext::SetParam(int32_t key, const platform::Variant* value) {
  if (value == nullptr || value->kind != platform::Variant::Kind::kText) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  try {
    // emplace does nothing when the key exists, and 0 is returned all the same.
    params_.emplace(key, value->text);
  } catch (const std::bad_alloc&) {
    return kEOutOfMemory;
  }
  return 0;
}

int32_t CLoginExpContext::ClearParams() {
  std::lock_guard<std::mutex> guard(lock_);
  params_.clear();
  return 0;
}

void CLoginExpContext::Replace(int32_t key, std::u16string_view value) {
  std::lock_guard<std::mutex> guard(lock_);
  params_[key] = std::u16string(value);
}

bool CLoginExpContext::GetText(int32_t key, std::u16string* out) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = params_.find(key);
  if (it == params_.end()) return false;
  *out = it->second;
  return true;
}

}  // namespace tolvid
