// The binary interface between the library and the suite's base, utility and
// common modules (Vekbase.so, Vekutil.so, VekCommon.so). Both sides compile
// this header.
//
// Base and utility modules export
//   int32_t InitLibs(VekEntryTable* table)   fills the table; 0 on success
//   void*   CreateObject(const char16_t* name)  optional object factory
// The caller sets table->count to the capacity (256) and every slot to 0;
// InitLibs writes its entries from slot 0 and sets count to how many it
// wrote; a non-zero result means the module is unusable.
//
// The common module exports
//   IVekCommonInstance* GetVekCommonInstance(void)
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tolvid {

inline constexpr uint32_t kEntryTableCapacity = 256;

// A 32-bit count followed by 256 pointer slots (1028 bytes on a 32-bit
// build, 4 + 256 * 8 here).
struct __attribute__((packed)) VekEntryTable {
  uint32_t count;
  uintptr_t entries[kEntryTableCapacity];
};
static_assert(offsetof(VekEntryTable, count) == 0);
static_assert(offsetof(VekEntryTable, entries) == 4);
static_assert(sizeof(VekEntryTable) == 4 + kEntryTableCapacity * sizeof(void*));
static_assert(std::is_trivially_copyable_v<VekEntryTable>);
static_assert(std::is_standard_layout_v<VekEntryTable>);

extern "C" {
using VekInitLibsFn = int32_t (*)(VekEntryTable* table);
using VekCreateObjectFn = void* (*)(const char16_t* name);

// Entry 0 of both tables: the interface version of the table (1).
using VekInterfaceVersionFn = uint32_t (*)();
// Entry 1 of both tables: the module verification check of a file; 1 or 0.
using VekVerifyFileFn = int32_t (*)(const char16_t* path);
// Entry 2 of the utility table: 1 when the path names an existing file.
using VekFileExistsFn = int32_t (*)(const char16_t* path);
// Entry 3 of the utility table: the open routine. Starts `file` with the
// full command line `parameters` (program first, Windows quoting), never
// through a shell; `window` and `folder` are unused here (0 / null) and
// `show` is the show state. Non-zero when the program was started.
using VekOpenRoutineFn = int32_t (*)(uint32_t window, const char16_t* verb, const char16_t* file,
                                     const char16_t* parameters, const char16_t* folder,
                                     int32_t show);
}

inline constexpr size_t kBaseEntryCount = 2;
inline constexpr size_t kUtilEntryCount = 4;
inline constexpr size_t kUtilOpenEntry = 3;
inline constexpr uint32_t kEntryTableVersion = 1;

inline constexpr char kInitLibsSymbol[] = "InitLibs";
inline constexpr char kCreateObjectSymbol[] = "CreateObject";
inline constexpr char kCommonInstanceSymbol[] = "GetVekCommonInstance";

// Capacity of the machine-id buffer, in code units with the terminating NUL.
inline constexpr uint32_t kMachineIdCapacity = 1024;

// The common object. Slots in order; no virtual destructor (it would take
// slots), the module owns the object for the life of the process.
class IVekCommon {
 public:
  // Slot 0: the interface version (1).
  virtual uint32_t GetInterfaceVersion() = 0;
  // Slot 1: writes the common module's file version ("a.b.c.d", NUL-ended)
  // into buffer of capacity code units; 1, or 0 when it does not fit.
  virtual int32_t GetModuleVersion(char16_t* buffer, uint32_t capacity) = 0;
  // Slot 2: writes the machine identifier (NUL-ended, at most capacity - 1
  // code units) into buffer; 1, or 0 when none can be had.
  virtual int32_t GetMachineId(char16_t* buffer, uint32_t capacity) = 0;

 protected:
  ~IVekCommon() = default;
};

// What GetVekCommonInstance returns: its first operation gives the common
// object (null when the module could not make it).
class IVekCommonInstance {
 public:
  // Slot 0.
  virtual IVekCommon* GetCommon() = 0;

 protected:
  ~IVekCommonInstance() = default;
};

extern "C" {
using VekGetCommonInstanceFn = IVekCommonInstance* (*)();
}

}  // namespace tolvid
