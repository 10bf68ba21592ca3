// The binary interface between the library and the shared property store
// module "VekExpData": the module's export and the store object with its
// virtual operations in slot order. Both sides compile this header; slot
// positions are fixed, so operations are only ever appended.
//
// Property names are wide texts "<product>.<property>" (per-item properties
// append "_<id>"), compared exactly (case-sensitive). A name is stored as its
// UTF-8 bytes and must be 1 to 511 bytes long; longer or empty names are
// refused. Integers are signed 32-bit values widened to 64 bits by the caller.
#pragma once

#include <cstdint>

namespace expdata {

// Writes one error line of the store, `message` being UTF-8 text without a
// line end, into the log of the caller that handed it over.
using LogSinkFn = void (*)(const char* message);

// The store of every property of the user, shared by all processes of the
// user. Owned by the module: one object per process, never freed by a caller.
// Every operation may be called from any thread and never throws.
class IShareData {
 public:
  // slot 0: opens the store for this process (again after a fork). `name` is
  // the calling product's key (non-empty), `reserved` must be 0. Non-zero on
  // success; 0 leaves the object unusable until a later Init succeeds.
  virtual int32_t Init(const char16_t* name, int32_t reserved) = 0;
  // slot 1: the caller is done for now: ends a batch the calling thread left
  // open (its writes are kept). The object stays valid and in use.
  virtual void Release() = 0;
  // slots 2-3: unused; return 0.
  virtual int32_t Reserved2() = 0;
  virtual int32_t Reserved3() = 0;
  // slot 4: sets the integer of a numeric id. Ids are user-wide slots, not
  // tied to a product, and survive ResetProduct.
  virtual void SetIntById(int32_t id, int64_t value) = 0;
  // slot 5: reads the integer of a numeric id into *value; non-zero when
  // found, *value unchanged when absent.
  virtual int32_t GetIntById(int32_t id, int64_t* value) = 0;
  // slot 6: sets a byte property (`size` bytes of `data`, at most
  // kMaxValueBytes). `flag` is kept for the layout and ignored.
  virtual void SetBytes(const char16_t* name, const void* data, uint32_t size, int32_t flag) = 0;
  // slot 7: sets an integer property.
  virtual void SetInt(const char16_t* name, int64_t value, int32_t flag) = 0;
  // slot 8: sets a text property: the UTF-16 code units with their
  // terminating NUL, readable back with GetBytes.
  virtual void SetText(const char16_t* name, const char16_t* text, int32_t flag) = 0;
  // slot 9: reads a byte or text property. On entry *size is the buffer's
  // capacity in bytes. When the value fits it is copied, *size becomes its
  // length and the result is non-zero; when it does not fit (or buffer is
  // null) nothing is copied, *size becomes the needed length and the result
  // is 0; when absent the result is 0 and *size is unchanged.
  virtual int32_t GetBytes(const char16_t* name, void* buffer, uint32_t* size, int32_t flag) = 0;
  // slot 10: reads an integer property into *value; non-zero when found,
  // *value unchanged when absent or not an integer.
  virtual int32_t GetInt(const char16_t* name, int64_t* value, int32_t flag) = 0;
  // slot 11: unused; returns 0.
  virtual int32_t Reserved11() = 0;
  // slot 12: removes every property whose name starts with "<product>."
  // (exact case). Integers by id are kept.
  virtual void ResetProduct(const char16_t* product) = 0;
  // slot 13: starts a batch on the calling thread: the writes up to the
  // matching EndUpdate become visible to other threads and processes
  // together, or not at all; reads on this thread see them at once. Batches
  // nest; only the outermost pair counts. An open batch makes no other
  // thread or process wait.
  virtual void BeginUpdate() = 0;
  // slot 14: ends the calling thread's batch and publishes its writes.
  virtual void EndUpdate() = 0;
  // slot 15: hands the store the function its error lines go to from now on
  // (called from any thread, inside any operation, never under a lock of the
  // store); null takes it back, and the store then writes through the
  // process's log utility. The function must stay callable until taken back.
  virtual void SetLogSink(LogSinkFn sink) = 0;

 protected:
  ~IShareData() = default;
};

// Longest value accepted by SetBytes and SetText, in bytes.
inline constexpr uint32_t kMaxValueBytes = 1u << 20;

// Longest property name, in UTF-8 bytes (the store's key limit).
inline constexpr uint32_t kMaxNameBytes = 511;

// The module's export, called with two zero arguments: the process's store
// object, or null when the module cannot run here.
using CreateShareDataFn = IShareData* (*)(int32_t reserved1, int32_t reserved2);
inline constexpr const char* kCreateShareDataSymbol = "CreateShareData";

}  // namespace expdata
