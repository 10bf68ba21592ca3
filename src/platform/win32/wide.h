// Helpers of the Win32 backend: UTF-16 texts as the wide strings of the
// system calls, and an owned kernel handle.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

// The platform interface has functions of the same names as these macros of
// the system headers; every Win32 call below names the W function itself.
#undef GetPrivateProfileString
#undef GetPrivateProfileInt
#undef WritePrivateProfileString
#undef RegDeleteValue

namespace platform::win32 {

// A NUL-terminated copy of a text for a system call.
inline std::wstring Wide(std::u16string_view text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

// A wide text of the system as UTF-16.
inline std::u16string FromWide(const wchar_t* text, size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}
inline std::u16string FromWide(const std::wstring& text) {
  return FromWide(text.data(), text.size());
}

// True when a wide text holds a NUL, which no system call can take.
inline bool HasNul(std::u16string_view text) {
  return text.find(u'\0') != std::u16string_view::npos;
}

// A kernel handle closed when the owner goes (null and INVALID_HANDLE_VALUE
// both mean none).
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { reset(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE handle = nullptr) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }
  HANDLE release() { return std::exchange(handle_, nullptr); }

 private:
  HANDLE handle_ = nullptr;
};

// Kernel handles are 32-bit values on 64-bit Windows too (their upper half
// is the sign extension), so they fit the int members that hold descriptors
// on POSIX.
inline int HandleToInt(HANDLE handle) { return static_cast<int>(HandleToLong(handle)); }
inline HANDLE IntToHandle(int value) { return LongToHandle(static_cast<long>(value)); }

}  // namespace platform::win32

namespace platform::win32 {

// A per-thread integer in a slot of the system's thread-local storage. The
// compiler's thread_local storage of this toolchain is emulated and must not
// be touched while a thread ends, when window procedures may still run.
class ThreadSlot {
 public:
  ThreadSlot() : index_(TlsAlloc()) {}
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;
  uintptr_t get() const {
    return index_ == TLS_OUT_OF_INDEXES ? 0 : reinterpret_cast<uintptr_t>(TlsGetValue(index_));
  }
  void set(uintptr_t value) {
    if (index_ != TLS_OUT_OF_INDEXES) TlsSetValue(index_, reinterpret_cast<void*>(value));
  }

 private:
  DWORD index_;
};

}  // namespace platform::win32
