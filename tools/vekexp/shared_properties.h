// The shared property store read as any process of the suite reads it: the
// store module VekExpData.so beside the library, its CreateShareData export
// and the store object's operations (abi/share_data_abi.h is that module's
// binary interface).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "abi/share_data_abi.h"

namespace vekexp {

class SharedProperties {
 public:
  SharedProperties() = default;
  SharedProperties(const SharedProperties&) = delete;
  SharedProperties& operator=(const SharedProperties&) = delete;

  // Loads the store module at `module_path` and opens the store for
  // `product`; false with `error` set on failure.
  bool Open(const std::string& module_path, const std::u16string& product, std::string* error);

  // "<product>.<name>" as an integer, text (UTF-8) or bytes; nullopt when
  // absent.
  std::optional<int64_t> Int(const std::u16string& name) const;
  std::optional<std::string> Text(const std::u16string& name) const;
  std::optional<std::string> Bytes(const std::u16string& name) const;

 private:
  std::u16string Full(const std::u16string& name) const { return product_ + u"." + name; }
  expdata::IShareData* store_ = nullptr;  // owned by the module, lives with the process
  std::u16string product_;
};

}  // namespace vekexp
