// The sign-in flow (task type 600): the user's experience, the catalogue
// version check and whatever catalogue fetches it calls for, the daily task
// and privilege statuses evaluated against the catalogue, the publication of
// the catalogue through shared memory, and one 791 sign-in result record to
// the instance and the product's client windows.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "flows/login_exp_context.h"
#include "net/jx_task_base_impl.h"
#include "platform/locks.h"

namespace tolvid {

// Threads: Start and StartEx run on the starter's thread, the step outcomes
// on the network module's thread. The step table, the product key, the start
// parameter and the readiness flags are guarded by `lock_`, which is never
// held while a step starts, a handler runs, a store is touched or a record
// is sent (store locks and the instance's locks come after it, never
// before). The object lives until the task manager is released, after the
// network module stopped, so no outcome reaches a deleted flow.
class CLoginExpTask final : public CJXTaskBaseImpl, public IJXTaskCallback {
 public:
  // The registry key and value that say whether the data files of the last
  // run are complete (missing reads as 1).
  static constexpr char16_t kCacheValidKey[] = u"Software\\Vektolv\\tolvid\\";
  static constexpr char16_t kCacheValidValue[] = u"tolv.CacheValid";
  // The daily record of the level and percent tables in the key's member
  // folder.
  static constexpr char16_t kDailyIni[] = u"tolvid.ini";
  static constexpr char16_t kDailySection[] = u"level";
  static constexpr char16_t kDailyKey[] = u"day";
  // The track the sign-in reads.
  static constexpr char16_t kSignInTrackId[] = u"1002";
  // The pseudo step that keeps a run open while Start or StartEx is still
  // starting its steps, so an early outcome cannot complete the run.
  static constexpr int32_t kStartingStep = 0;

  CLoginExpTask() = default;
  ~CLoginExpTask() override = default;

  // kEFail for a null or empty key or while Running; else 0 once the first
  // steps were started.
  int32_t Start(const char16_t* product_key, intptr_t param) override;
  // Re-runs the version check: kEFail for a null or empty key, else 0.
  int32_t StartEx(const char16_t* product_key, intptr_t param) override;
  int32_t GetType() override { return kTaskLoginExp; }
  // Clears the flow's context.
  void Uninit() override;

  // The outcomes of the steps; both return 0.
  int32_t OnTaskComplete(int32_t type, uint32_t request_id) override;
  int32_t OnTaskError(int32_t type, int32_t kind, int32_t code) override;

  // The offset added to a failing step's code in the result record.
  static int32_t StepOffset(int32_t type);
  // "tolv.CacheValid" (1 when missing) and its replacement.
  static bool CacheValid();
  static void SetCacheValid(uint32_t value);

 private:
  struct StepEntry {
    IJXTask* task = nullptr;  // not owned
    int32_t ignore_failure = 0;
    int32_t finished = 0;
    // Set while a Start of the step has given no outcome yet.
    int32_t awaiting = 0;
  };

  // Starts step `type` and records it in the table (see the .cc).
  void StartStep(int32_t type, bool ignore_failure);
  // Adds (or re-arms) the table entry of the starting pseudo step.
  void OpenStarting();
  // Records the outcome of `type`: finished, or the end of the run.
  void RecordOutcome(int32_t type, int32_t kind, int32_t code);
  // Publishes, marks the cache valid and sends the success record.
  void Complete();
  // Saves the fetched lists waiting in `pending_saves_`: all of them when
  // `all`, else only once both status queries of the round were sent.
  void SaveFetchedLists(bool all);
  // Sets "last_error" and sends the 791 record of the run of `key` and
  // `param` to the instance and its windows.
  void SendResult(int32_t code, int32_t type, int32_t kind, const std::u16string& key,
                  intptr_t param);
  // The force flag of the version check from the three data files.
  void ComputeForceFlag(const std::u16string& key);

  void ExperienceStep();
  void VersionStep();
  // Marks a fetched list for saving (save_bit), starts its status query and
  // records it as sent (sent_bit), then saves what may be saved.
  void SendStatusQuery(bool fetched, int32_t save_bit, int32_t status_type, int32_t sent_bit);
  void TaskListStep(bool fetched);
  void PrivListStep(bool fetched);
  void LevelStep();
  void PercentStep();
  void MessageStep();
  void ProfileStep();
  void TaskStatusStep();
  void PrivStatusStep();

  std::u16string Key() const;
  intptr_t Param() const;

  mutable util::CCriLock lock_;
  std::u16string product_key_;
  intptr_t param_ = 0;
  std::atomic<int32_t> experience_{0};
  std::atomic<int32_t> running_{0};
  CLoginExpContext context_;
  std::map<int32_t, StepEntry> steps_;
  int32_t levels_ready_ = 0;
  int32_t task_statuses_arrived_ = 0;
  int32_t priv_statuses_arrived_ = 0;
  // Set when the current round's completion ran; cleared when a step is
  // armed again.
  int32_t completed_ = 0;
  // The fetched lists not saved yet (kSave* bits) and the status queries
  // (kSent* bits) started since the last version check. A list is saved
  // after both queries went out, so its file write does not hold back the
  // other query; the run's end saves whatever is left.
  int32_t pending_saves_ = 0;
  int32_t status_queries_sent_ = 0;
};

}  // namespace tolvid
