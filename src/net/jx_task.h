// The task interfaces: every piece of asynchronous work (a service call, a
// catalogue fetch, a composite flow) is an IJXTask that reports its outcome
// through an IJXTaskCallback and reads its inputs from an IJXTaskContext.
#pragma once

#include <cstdint>

#include "platform/variant.h"

namespace tolvid {

// Task type numbers.
enum TaskType : int32_t {
  kTaskGetUserExp = 1,
  kTaskAddUserPrivilege = 3,
  kTaskSetPrivSwitchStatus = 4,
  kTaskGetPrivStatus = 5,
  kTaskSetUserTaskDone = 6,
  kTaskGetTaskStatus = 7,
  kTaskAddUserTrack = 8,
  kTaskGetUserTrack = 9,
  kTaskGetCDNVer = 10,
  kTaskGetCDNTaskList = 11,
  kTaskGetCDNPrivList = 12,
  kTaskGetCDNLevelList = 13,
  kTaskGetCDNPercentData = 14,
  kTaskGetCDNMsgList = 15,
  kTaskGetOneTrackStatus = 17,
  kTaskGetProfileData = 18,
  kTaskSetProfileData = 19,
  kTaskAddProfileData = 20,
  kTaskGetUserScore = 21,
  kTaskSetUserScore = 22,
  kTaskLoginExp = 600,
  kTaskAddExp = 601,
  kTaskAddTrack = 602,
  kTaskGetPriv = 603,
  kTaskUsePriv = 604,
  kTaskGetOneCDNPriv = 607,
  kTaskGetOnePriv = 608,
  kTaskGetOneCDNTask = 609,
  kTaskGetOneTask = 610,
  kTaskSetProfile = 611,
  kTaskGetProfile = 612,
  kTaskUpgradeScore = 613,
  kTaskGetVipZuan = 614,
  kTaskHttpGetVer = 615,
};

// The state word of a task.
enum TaskState : int32_t {
  kTaskIdle = 0,
  kTaskRunning = 1,
  kTaskDone = 2,    // a reply arrived / the flow succeeded
  kTaskFailed = 3,  // the transport failed / the flow failed
};

// Outcome kinds of IJXTaskCallback::OnTaskError.
enum TaskErrorKind : int32_t {
  kTaskErrorTransport = 1,  // code: the network module's error code
  kTaskErrorService = 2,    // code: the service's errno, or 336600 / 336601
};

// Keys of a task context; each feeds the service parameter of its name.
enum TaskContextKey : int32_t {
  kCtxPid = 4,
  kCtxState = 5,
  kCtxPids = 6,
  kCtxTaskId = 8,
  kCtxExt = 9,
  kCtxTaskIds = 10,
  kCtxToken = 12,
  kCtxTrackId = 13,
  kCtxProfile = 15,
};

// Start results besides E_INVALIDARG and E_FAIL (core/status.h).
inline constexpr int32_t kStartHandedOver = 0;
inline constexpr int32_t kStartAlreadyRunning = 1;

// The outcome interface. A started task ends in exactly one of the two calls
// (when a callback is set); they run on the thread the network module reports
// on. Return values are not read.
class IJXTaskCallback {
 public:
  // The task finished; its results are in the context, stores and properties.
  virtual int32_t OnTaskComplete(int32_t type, uint32_t request_id) = 0;
  // The task failed with `kind` (TaskErrorKind) and `code`.
  virtual int32_t OnTaskError(int32_t type, int32_t kind, int32_t code) = 0;

 protected:
  ~IJXTaskCallback() = default;
};

// The keyed text store a starter hands to a task. A variant whose kind is
// kText carries a string (possibly empty); any other kind is a null string.
class IJXTaskContext {
 public:
  // On a hit stores a copy of the value in `out` (kind := kText); on a miss
  // leaves `out` untouched. Returns 0 (S_OK), E_INVALIDARG for a null out, or
  // E_OUTOFMEMORY when the copy cannot be made (out untouched).
  virtual int32_t GetParam(int32_t key, platform::Variant* out) = 0;
  // Inserts (key, copy of value's text) when value holds a string and the key
  // is absent; an existing key keeps its first value. Returns 0, or
  // E_OUTOFMEMORY when the copy cannot be made (nothing inserted).
  virtual int32_t SetParam(int32_t key, const platform::Variant* value) = 0;
  // Removes every entry. Returns 0.
  virtual int32_t ClearParams() = 0;

 protected:
  ~IJXTaskContext() = default;
};

// A task. One object serves every starter of its (product key, type) pair;
// a starter sets both the callback and the context (null when it wants none)
// before each Start.
class IJXTask {
 public:
  // The task manager deletes tasks through this.
  virtual ~IJXTask() = default;
  // Called once by the task manager right after creation.
  virtual void Init() = 0;
  // Called by the task manager just before deletion.
  virtual void Uninit() = 0;
  // Sets the item number of a catalogue fetch back to 0; nothing elsewhere.
  virtual void ResetItem() = 0;
  // Starts the work: 0 handed over (an outcome follows), 1 already running
  // (nothing done), E_INVALIDARG inputs missing, E_FAIL not handed over.
  // When the network module refused the built request, the task is Failed and
  // OnTaskError(type, 1, -1) has already reached the callback before E_FAIL
  // returns; a starter then reacts to one of the two, not both. `param` is
  // the type's start argument (pointer-sized).
  virtual int32_t Start(const char16_t* product_key, intptr_t param) = 0;
  // The task's type number.
  virtual int32_t GetType() = 0;
  // Non-zero exactly while the state word is Running; any thread.
  virtual int32_t IsRunning() = 0;
  // Stores the outcome interface (not owned; may be null).
  virtual void SetCallback(IJXTaskCallback* callback) = 0;
  // Stores the context (not owned; may be null).
  virtual void SetContext(IJXTaskContext* context) = 0;
  // A second entry point; only the login-experience flow implements it.
  virtual int32_t StartEx(const char16_t* product_key, intptr_t param) = 0;
};

}  // namespace tolvid
