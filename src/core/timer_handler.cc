#include "core/timer_handler.h"

namespace tolvid {

CTimerHandler::~CTimerHandler() = default;

int32_t CTimerHandler::OnTimer() { return 1; }

}  // namespace tolvid
