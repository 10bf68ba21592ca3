// Error codes of the failed events of VekNetUL and the reply size limit.
//
// A failed event (kind kHttpEventFailed) carries:
//   error_code   the libcurl CURLcode of a transport failure (1 to 99: 6
//                cannot resolve, 7 cannot connect, 18 reply cut short,
//                28 timed out, 52 empty reply, 56 receive error, ...),
//                or one of the module's own codes below (all >= 1000);
//   error_detail the operating-system errno behind a transport failure as
//                libcurl saw it (111 connection refused, 104 reset, ...),
//                or the libcurl multi/easy code for kNetErrAddHandle and
//                kNetErrSetup, or 0 when there is none;
//   http_status  the status of the reply when its status line had arrived.
//
// A reply with any HTTP status, 2xx or not, is a finished event with its body
// and http_status: the caller judges the body (a service error page is not a
// transport failure, and a second attempt on another host would not help).
#pragma once

#include <cstdint>

namespace netul {

enum NetErrorCode : int32_t {
  kNetErrCancelled = 1001,        // Cancel() before the request completed
  kNetErrShutdown = 1002,         // HttpUninit while the request was in flight
  kNetErrTooLarge = 1003,         // reply body longer than kMaxReplyBytes
  kNetErrContentEncoding = 1004,  // reply Content-Encoding not identity while encoding is off
  kNetErrAddHandle = 1005,        // the transfer could not join the multi handle
  kNetErrSetup = 1006,            // the easy handle could not be made or configured
};

// Longest reply body delivered (after any content decoding), in bytes.
constexpr uint32_t kMaxReplyBytes = 16u * 1024u * 1024u;

}  // namespace netul
