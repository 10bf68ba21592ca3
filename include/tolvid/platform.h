/* The platform layer's public C interface: the message pump every host runs
 * on the thread that called Start, and the small window API that client
 * programs use to talk to the library's windows.
 *
 * Windows are visible to every process of the user. A window handle is a
 * 32-bit value unique on the machine; a handle whose owner process has died is
 * not a window. All functions return 0 or a null handle on failure and never
 * throw. Texts are UTF-16, NUL-terminated.
 *
 * On Windows the windows are real message-only windows (handles are HWNDs)
 * and the system does the work: searches compare as FindWindowExW does
 * (message-only windows first, then top-level ones, in the system's order),
 * a class name may not be empty, and the host's own message loop serves the
 * windows as well as VekPumpMessages does. */
#ifndef TOLVID_PLATFORM_H_
#define TOLVID_PLATFORM_H_

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h> /* char16_t */
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(VEK_PLATFORM_BUILD)
#define VEK_PLATFORM_API __declspec(dllexport)
#else
#define VEK_PLATFORM_API __declspec(dllimport)
#endif
#elif defined(VEK_PLATFORM_BUILD)
#define VEK_PLATFORM_API __attribute__((visibility("default")))
#else
#define VEK_PLATFORM_API
#endif

typedef uint32_t VekHwnd;

/* Message numbers, as on Windows. */
enum {
  VEK_WM_CREATE = 1,
  VEK_WM_DESTROY = 2,
  VEK_WM_COPYDATA = 74,
  VEK_WM_TIMER = 275,
  VEK_WM_USER = 1024
};

/* The payload of a VEK_WM_COPYDATA message: code, size in bytes, bytes. The
 * bytes are valid only during the call of the window procedure. */
typedef struct VekCopyData {
  uintptr_t code;
  uint32_t size;
  const void* data;
} VekCopyData;

/* A window procedure. For VEK_WM_COPYDATA, wparam is the sender's window
 * handle (0 when none) and lparam points to a VekCopyData; the result is the
 * reply value returned to the sender. For VEK_WM_TIMER, wparam is the timer
 * id. For posted messages, wparam and lparam are as posted. VEK_WM_CREATE is
 * delivered inside VekCreateWindow, VEK_WM_DESTROY inside VekDestroyWindow. */
typedef intptr_t (*VekWndProc)(VekHwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam,
                               void* user);

/* Dispatches, on the calling thread, every message due for its windows
 * (posted messages, timers, incoming VEK_WM_COPYDATA from other threads and
 * processes), waiting up to timeout_ms (-1: forever) for the first. Returns
 * the number dispatched, or -1 on failure. */
VEK_PLATFORM_API int VekPumpMessages(int timeout_ms);

/* A descriptor that is readable whenever the calling thread has something to
 * dispatch, for hosts with their own poll loop; -1 on failure. Owned by the
 * platform; valid until the thread exits. On Windows there is no such
 * descriptor and it returns -1: the windows are real windows, so a host's
 * own message loop (GetMessage, or MsgWaitForMultipleObjects with
 * QS_ALLINPUT) serves them. */
VEK_PLATFORM_API int VekMessageFd(void);

/* Creates a top-level window owned by the calling thread, with a class name
 * (at most 256 code units) and title (at most 4096), either may be empty, not
 * null, and a procedure called with `user`. Returns the handle, or 0 on
 * failure (also when VEK_WM_CREATE returns -1). A process has at most 512
 * windows at once. */
VEK_PLATFORM_API VekHwnd VekCreateWindow(const char16_t* class_name, const char16_t* title,
                                         VekWndProc proc, void* user);

/* Destroys a window of the calling thread; its timers stop and other
 * processes stop seeing it. Returns 1, or 0 when it is not such a window. */
VEK_PLATFORM_API int VekDestroyWindow(VekHwnd hwnd);

/* 1 when hwnd is a live window of any process of the user. */
VEK_PLATFORM_API int VekIsWindow(VekHwnd hwnd);

/* The first window (by ascending handle) whose class name, unless class_name
 * is null, and title, unless title is null, equal the given texts ignoring
 * case, as window searches do on the system the protocol comes from. Only
 * ASCII letters are folded; other code units compare exactly. 0 when none. */
VEK_PLATFORM_API VekHwnd VekFindWindow(const char16_t* class_name, const char16_t* title);

/* Calls fn for every live top-level window of the user until fn returns 0.
 * Returns 1. */
VEK_PLATFORM_API int VekEnumWindows(int (*fn)(VekHwnd hwnd, void* context), void* context);

/* Copies the class name or title (NUL-terminated, cut to capacity) and
 * returns its length in code units, or 0 when hwnd is not a window. */
VEK_PLATFORM_API int VekGetClassName(VekHwnd hwnd, char16_t* buffer, int capacity);
VEK_PLATFORM_API int VekGetWindowText(VekHwnd hwnd, char16_t* buffer, int capacity);

/* Sends VEK_WM_COPYDATA (code, size bytes of data, at most 1 MiB) to hwnd
 * with `from` as the sender handle and waits up to timeout_ms for the reply.
 * A window of the calling thread gets the call directly. While it waits, the
 * calling thread still serves sends to its own windows (not posted messages
 * or timers), so two threads sending to each other do not deadlock. Returns 1
 * and stores the reply in *result (when not null), or 0 when hwnd is not a
 * window, the send failed, or no reply came in time. */
VEK_PLATFORM_API int VekSendCopyData(VekHwnd hwnd, VekHwnd from, uintptr_t code, const void* data,
                                     uint32_t size, uint32_t timeout_ms, intptr_t* result);

/* Queues a message for hwnd, dispatched by its owner thread's pump. Returns 1,
 * or 0 when hwnd is not a window, the message could not be queued (at most
 * 10,000 wait per thread) or it is VEK_WM_COPYDATA, which is only sent. */
VEK_PLATFORM_API int VekPostMessage(VekHwnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam);

/* Starts or restarts timer `id` of a window of the calling thread: a
 * VEK_WM_TIMER every period_ms (at least 10). Ticks missed while the thread
 * did not pump are not made up. Returns 1, or 0 on failure. */
VEK_PLATFORM_API int VekSetTimer(VekHwnd hwnd, uintptr_t id, uint32_t period_ms);

/* Stops timer `id`; returns 1 when it existed. */
VEK_PLATFORM_API int VekKillTimer(VekHwnd hwnd, uintptr_t id);

#ifdef __cplusplus
}
#endif

#endif /* TOLVID_PLATFORM_H_ */
