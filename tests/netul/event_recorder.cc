/*
 * Copies each event of a request into a list that tests on other threads can wait for and read.
 * OnEvent runs on the network thread, fills a SeenEvent, appends it under the mutex and wakes the
 * waiters; WaitFor, Events and EventsOf take the same mutex and hand out copies.
 */
#include "event_recorder.h"

namespace vektest {

int EventRecorder::OnEvent(netul::IHttpRequest* request, const netul::HttpEvent* event) {
  SeenEvent seen;
  seen.id = request->GetId();
  if (release) request->Release();
  seen.size = event->size;
  seen.kind = event->kind;
  seen.code = event->error_code;
  seen.detail = event->error_detail;
  seen.http_status = event->http_status;
  if (event->body != nullptr) seen.body.assign(event->body, event->body_size);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(seen);
  }
  arrived_.notify_all();
  // Called without the mutex, so the hook may itself read the recorder or send requests. Waiters
  // were already woken, so WaitFor can return while the hook is still running.
  if (on_event) on_event(seen);
  return 0;
}

bool EventRecorder::WaitFor(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] { return events_.size() >= count; });
}

std::vector<SeenEvent> EventRecorder::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<SeenEvent> EventRecorder::EventsOf(uint32_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SeenEvent> found;
  for (const SeenEvent& e : events_) {
    if (e.id == id) found.push_back(e);
  }
  return found;
}

}  // namespace vektest
