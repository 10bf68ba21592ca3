// A callback that records every event it receives. Like the library, it
// takes the request id, releases the request and only then reads the event
// record, so a module that freed the reply with the request is caught.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "abi/netul_abi.h"

namespace vektest {

// A copy of one event.
struct SeenEvent {
  uint32_t id = 0;
  int32_t size = 0;
  int32_t kind = 0;
  int32_t code = 0;
  int32_t detail = 0;
  int32_t http_status = 0;
  std::string body;
};

class EventRecorder : public netul::IHttpTaskCallback {
 public:
  // Runs inside OnEvent after the event was recorded (on the network thread).
  std::function<void(const SeenEvent&)> on_event;
  // Whether OnEvent releases the request (the user's one reference).
  bool release = true;

  int OnEvent(netul::IHttpRequest* request, const netul::HttpEvent* event) override;

  // Waits until `count` events arrived; false after `limit`.
  bool WaitFor(size_t count, std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
  std::vector<SeenEvent> Events() const;
  // The events of request `id`.
  std::vector<SeenEvent> EventsOf(uint32_t id) const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<SeenEvent> events_;
};

}  // namespace vektest
