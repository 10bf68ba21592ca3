// The event of a transfer that is over, filled alike by every system's
// transfer.
#pragma once

#include <cstdint>
#include <string>

#include "abi/netul_abi.h"

namespace netul {

// Fills `event` as a finished transfer with HTTP `status`; the event points
// into `body`, which must outlive it.
void DescribeFinished(const std::string& body, int32_t status, HttpEvent* event);

// Fills `event` as a failure with `code` and `detail`, keeping the HTTP
// `status` seen before the failure (0 for none).
void DescribeFailed(int32_t code, int32_t detail, int32_t status, HttpEvent* event);

}  // namespace netul
