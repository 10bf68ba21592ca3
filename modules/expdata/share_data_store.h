// The property store of the user over LMDB: one environment in the runtime
// folder's "expdata" subfolder, opened once per process (and anew in a forked
// child), shared by every process of the user.
//
// Visibility: every single write is one committed transaction. A batch
// (BeginUpdate .. EndUpdate) collects its writes in memory of the calling
// thread and commits them in one write transaction at its outermost
// EndUpdate, so other processes see all of its writes or none, also when the
// writer dies inside it. No write transaction spans caller code: while a
// batch is open, other threads and processes write (and read) as usual; the
// batch's commit comes after theirs and wins for the names both wrote (a
// ResetProduct in a batch also removes what others wrote to that product
// meanwhile: the batch is applied in its order at its commit). Reads
// on the batch's thread see its pending writes and removals over the
// committed data; reads elsewhere are snapshots and never wait for writers.
// Batches nest (only the outermost pair counts); every thread has its own.
// A batch that is never ended publishes nothing and holds nothing but its
// thread's memory (bounded by kMaxBatchBytes: past it the batch is dropped
// whole and logged); the thread's end discards it, Release ends it.
//
// Recovery: a damaged environment (files LMDB refuses or finds corrupt) is
// removed and recreated empty; a store whose files vanished (the runtime
// folder is emptied at logout) or were replaced by another process's
// recreation is reopened. The files are checked at Init, at the commit of
// every batch and otherwise once a second (each check is a system call, which
// the per-operation path avoids); recreations are written to the error log.
// A full map grows (doubling, up to kMaxMapSize); a map grown by another
// process is adopted. A write that still does not fit (or a full file system)
// aborts the write or the batch and is logged; nothing of it is written then.
// Stale reader slots of dead processes are freed at open and once a second.
//
// Error lines go to the log sink the loader handed over (SetLogSink), else
// through the process's log utility (the host's, or one of the module's own).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "abi/share_data_abi.h"

namespace expdata {

struct ProcessEnv;

class CShareDataStore final : public IShareData {
 public:
  // The object of this process; never destroyed.
  static CShareDataStore* Instance();

  CShareDataStore(const CShareDataStore&) = delete;
  CShareDataStore& operator=(const CShareDataStore&) = delete;

  int32_t Init(const char16_t* name, int32_t reserved) override;
  void Release() override;
  int32_t Reserved2() override { return 0; }
  int32_t Reserved3() override { return 0; }
  void SetIntById(int32_t id, int64_t value) override;
  int32_t GetIntById(int32_t id, int64_t* value) override;
  void SetBytes(const char16_t* name, const void* data, uint32_t size, int32_t flag) override;
  void SetInt(const char16_t* name, int64_t value, int32_t flag) override;
  void SetText(const char16_t* name, const char16_t* text, int32_t flag) override;
  int32_t GetBytes(const char16_t* name, void* buffer, uint32_t* size, int32_t flag) override;
  int32_t GetInt(const char16_t* name, int64_t* value, int32_t flag) override;
  int32_t Reserved11() override { return 0; }
  void ResetProduct(const char16_t* product) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void SetLogSink(LogSinkFn sink) override;

 private:
  CShareDataStore() = default;
  ~CShareDataStore() = default;

  // The environment state of the calling process (made anew after a fork).
  ProcessEnv* Current();
  // Current()'s slow path: confirms `seen` with getpid(), or makes the state
  // of a new process (first use, or first use in a forked child).
  ProcessEnv* Adopt(ProcessEnv* seen, uint32_t forks);

  std::atomic<ProcessEnv*> current_{nullptr};
};

}  // namespace expdata
