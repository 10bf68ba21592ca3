#include "shared_properties.h"

#include <dlfcn.h>

#include <vector>

#include "platform/text.h"

namespace vekexp {

bool SharedProperties::Open(const std::string& module_path, const std::u16string& product,
                            std::string* error) {
  product_ = product;
  // The same module the library loads: dlopen of the same path gives the
  // same process-wide store object. It stays loaded for the process.
  void* handle = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    *error = "cannot load the property store " + module_path + ": " + (why ? why : "unknown");
    return false;
  }
  auto create =
      reinterpret_cast<expdata::CreateShareDataFn>(dlsym(handle, expdata::kCreateShareDataSymbol));
  store_ = create != nullptr ? create(0, 0) : nullptr;
  if (store_ == nullptr || store_->Init(product.c_str(), 0) == 0) {
    store_ = nullptr;
    *error = "the property store " + module_path +
             " did not open (is the runtime folder usable? see vekexp doctor)";
    return false;
  }
  return true;
}

std::optional<int64_t> SharedProperties::Int(const std::u16string& name) const {
  int64_t value = 0;
  if (store_ == nullptr || store_->GetInt(Full(name).c_str(), &value, 1) == 0) return std::nullopt;
  return value;
}

std::optional<std::string> SharedProperties::Bytes(const std::u16string& name) const {
  if (store_ == nullptr) return std::nullopt;
  const std::u16string full = Full(name);
  uint32_t size = 0;
  if (store_->GetBytes(full.c_str(), nullptr, &size, 1) == 0 && size == 0) return std::nullopt;
  std::string bytes(size, '\0');
  // The value may grow between the two reads; then the second read fails and
  // the property reads as absent this time.
  if (store_->GetBytes(full.c_str(), bytes.data(), &size, 1) == 0) return std::nullopt;
  bytes.resize(size);
  return bytes;
}

std::optional<std::string> SharedProperties::Text(const std::u16string& name) const {
  const std::optional<std::string> bytes = Bytes(name);
  if (!bytes) return std::nullopt;
  std::u16string units(bytes->size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>((*bytes)[2 * i]) |
                                     (static_cast<unsigned char>((*bytes)[2 * i + 1]) << 8));
  }
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  if (const size_t nul = units.find(u'\0'); nul != std::u16string::npos) units.resize(nul);
  return platform::Utf16ToUtf8(units);
}

}  // namespace vekexp
