// The library's side of the shared property store: the process-wide loader of
// the "VekExpData" module and typed helpers that write and read a product's
// properties by name ("<product>.<property>", per item "<product>.<property>_<id>").
//
// The helpers work on the loaded store only; before LoadShareData succeeded
// (or after UnloadShareData) writes do nothing and reads report "absent".
// Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "abi/share_data_abi.h"

namespace tolvid {

// Loads the store once per process: the module "VekExpData" next to the
// library's own file must pass the module verification check and export
// CreateShareData; CreateShareData(0, 0) and Init("tolv", 0) must succeed.
// Returns 1 when the store is (already) loaded, and counts the load; on
// failure the module is unloaded, nothing is kept and 0 is returned (a later
// call tries again).
int LoadShareData();

// As LoadShareData, with the module taken from `folder` instead of the
// library's own folder (tools and tests that do not run from the library).
int LoadShareDataFrom(std::u16string_view folder);

// The loaded store object, or null.
expdata::IShareData* GetShareData();

// Calls the store's release operation; the object stays loaded and in use.
void ReleaseShareData();

// Undoes one successful load (Start's undo path): when no other load is left
// the store object is forgotten; its module stays mapped, since the object
// lives in it and may still be in use.
void UnloadShareData();

// "<product>.<property>".
std::u16string PropertyName(std::u16string_view product, std::u16string_view property);

// "<product>.<property>_<id>".
std::u16string ItemPropertyName(std::u16string_view product, std::u16string_view property,
                                int32_t id);

// Property writes: false when no store is loaded (the store itself reports no
// result; a refused name or a full store is silent).
bool SetIntProperty(std::u16string_view product, std::u16string_view property, int32_t value);
bool SetTextProperty(std::u16string_view product, std::u16string_view property,
                     std::u16string_view text);
bool SetBytesProperty(std::u16string_view product, std::u16string_view property, const void* data,
                      uint32_t size);
bool SetBytesItemProperty(std::u16string_view product, std::u16string_view property, int32_t id,
                          const void* data, uint32_t size);

// Reads an integer property into *value (the low 32 bits of the stored
// 64-bit value); true when found, *value unchanged otherwise.
bool GetIntProperty(std::u16string_view product, std::u16string_view property, int32_t* value);

// As GetIntProperty, 0 when absent.
int32_t GetIntPropertyOr0(std::u16string_view product, std::u16string_view property);

// Reads a byte property of exactly `size` bytes into buffer; true when found
// with that size. A stored value of another size leaves buffer unchanged and
// gives false (a record of the wrong layout is not used).
bool GetBytesProperty(std::u16string_view product, std::u16string_view property, void* buffer,
                      uint32_t size);
bool GetBytesItemProperty(std::u16string_view product, std::u16string_view property, int32_t id,
                          void* buffer, uint32_t size);

// Integers by numeric id (user-wide, e.g. the pending award ids 1002-1004).
bool SetIntById(int32_t id, int32_t value);
// Reads the integer of an id into *value; true when found, unchanged otherwise.
bool GetIntById(int32_t id, int32_t* value);

// Removes every property of the product key.
bool ResetProductProperties(std::u16string_view product);

// Brackets a batch of writes on the calling thread (no effect without store).
void BeginPropertyUpdate();
void EndPropertyUpdate();

// A batch of the calling thread for the lifetime of the object, on the store
// loaded when it was made.
class CSharePropertyBatch {
 public:
  CSharePropertyBatch() : store_(GetShareData()) {
    if (store_ != nullptr) store_->BeginUpdate();
  }
  ~CSharePropertyBatch() {
    if (store_ != nullptr) store_->EndUpdate();
  }
  CSharePropertyBatch(const CSharePropertyBatch&) = delete;
  CSharePropertyBatch& operator=(const CSharePropertyBatch&) = delete;

 private:
  expdata::IShareData* store_;
};

}  // namespace tolvid
