// The track flow (type 602): reports the user's online time (track 1002,
// type 8), first fetching the track token (type 9) when none is held. The
// track state it works on belongs to the process's track handler.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "net/jx_task_base_impl.h"
#include "net/jx_task_context.h"

namespace tolvid {

class CTimerTrack;

class CAddTrackTask : public CJXTaskBaseImpl, public IJXTaskCallback {
 public:
  // The track the flow reports.
  static constexpr const char16_t* kTrackId = u"1002";
  // "track_time" after a report refused for its token.
  static constexpr int32_t kTrackTimeAfterRefusal = 60;

  CAddTrackTask() = default;
  ~CAddTrackTask() override = default;

  // Empties the product key.
  void Init() override;
  // Clears the context and the product key.
  void Uninit() override;
  // `param` is not used. E_FAIL when Running; otherwise 0: the report (or
  // the token fetch first) is out, or there is nothing to do (no token and
  // a track state other than 0, or no track handler in the process).
  int32_t Start(const char16_t* product_key, intptr_t param) override;
  int32_t GetType() override { return kTaskAddTrack; }

  // Outcomes of the report (8) and the token fetch (9); others are ignored.
  int32_t OnTaskComplete(int32_t type, uint32_t request_id) override;
  int32_t OnTaskError(int32_t type, int32_t kind, int32_t code) override;

 private:
  // Starts call `type` with the flow's context; false when it did not start.
  bool StartStep(int32_t type);
  // The run failed and no further call will clear the handler's wait.
  void EndFailed(CTimerTrack* handler);
  void SendTrackRecord(int32_t value);
  std::u16string key();

  CJXTaskContext context_;
  std::mutex lock_;  // guards the key; a leaf
  std::u16string product_key_;
};

}  // namespace tolvid
