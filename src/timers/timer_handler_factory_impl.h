// The maker of the real timer handlers, and the installation that connects
// it and the process-wide track and day roll-over handlers to the lookups the
// instance and its window use (core/timer_handlers.h, core/timer_track.h,
// core/timer_pass_day.h).
#pragma once

#include <string_view>

#include "core/timer_handlers.h"

namespace tolvid {

class CTimerHandlerFactoryImpl final : public CTimerHandlerFactory {
 public:
  CTimerHandler* NewAddExp(int32_t task_id, int32_t amount, int32_t kind, bool tip) override;
  CTimerHandler* NewAddExpFromText(std::u16string_view text) override;
  CTimerHandler* NewDelayAddExp(int32_t task_id, int32_t reply_code, uint32_t reply_window,
                                int32_t result) override;
  CTimerHandler* NewLocalGetPriv(int32_t privilege_id) override;
  CTimerHandler* NewMsgBridge(const MessageBridgeRecord& record) override;
  CTimerHandler* NewVipZuan() override;
  CTimerHandler* NewUpgradeScore() override;
};

// Installs the factory and the providers of the track and pass-day handlers
// where none is installed yet, and the sign-in flow's maker of the task-tip
// work; any thread, any number of times.
void InstallTimerHandlers();

}  // namespace tolvid
