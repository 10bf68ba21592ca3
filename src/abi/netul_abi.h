// The binary interface between the library and the network module
// "VekNetUL": the module's exports, its network and request objects (virtual
// operations in slot order) and the event record of a finished or failed
// request. Both sides compile this header; slot positions are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace netul {

class IHttpRequest;

// Kinds of the event record.
enum HttpEventKind : int32_t {
  kHttpEventFinished = 2,  // finished with a reply body
  kHttpEventFailed = 3,    // transport failure
};

// The record passed to IHttpTaskCallback::OnEvent; valid only during the call.
struct HttpEvent {
  int32_t size;          // 0: size of the record
  int32_t kind;          // 4: HttpEventKind
  int32_t error_code;    // 8: first error code
  int32_t error_detail;  // 12: second error code, preferred when non-zero
  const char* body;      // 16: reply body, zero-terminated UTF-8 (finished only)
  uint32_t body_size;    // 16 + pointer: bytes of the body before the terminator
  int32_t http_status;   // 20 + pointer: HTTP status of the reply, 0 when none
};
static_assert(offsetof(HttpEvent, kind) == 4);
static_assert(offsetof(HttpEvent, error_code) == 8);
static_assert(offsetof(HttpEvent, error_detail) == 12);
static_assert(offsetof(HttpEvent, body) == 16);
static_assert(offsetof(HttpEvent, body_size) == 16 + sizeof(const char*));
static_assert(offsetof(HttpEvent, http_status) == 20 + sizeof(const char*));
static_assert(sizeof(HttpEvent) == 24 + sizeof(const char*));

// Implemented by the library: receives exactly one finished-or-failed event
// per accepted request, on the module's network thread.
class IHttpTaskCallback {
 public:
  // slot 0
  virtual int OnEvent(IHttpRequest* request, const HttpEvent* event) = 0;

 protected:
  ~IHttpTaskCallback() = default;
};

// A request object. Owned by the module; released once by its user.
class IHttpRequest {
 public:
  // slot 0: the callback that receives the request's events.
  virtual void SetCallback(IHttpTaskCallback* callback) = 0;
  // slot 1: hands the request over; method 0 = GET (everything in url),
  // 1 = POST (the form fields added before). Non-zero when accepted; an
  // accepted request later gets exactly one finished-or-failed event.
  virtual int Send(int32_t method, const char16_t* url) = 0;
  // slot 2: cancels an accepted request (it then gets its failed event).
  virtual int Cancel() = 0;
  // slot 3: drops the user's reference; the object is freed once the module
  // is done with it too.
  virtual void Release() = 0;
  // slot 4: the HTTP status of the reply, 0 before it arrives.
  virtual int32_t GetStatus() = 0;
  // slot 5: adds a request header (refused when the name or value holds CR,
  // LF or NUL, or the name is empty).
  virtual int AddHeader(const char16_t* name, const char16_t* value) = 0;
  // slot 6: removes every header added so far.
  virtual void ClearHeaders() = 0;
  // slot 7: adds a form field of a POST (the value is percent-encoded by the
  // module).
  virtual int AddPostField(const char16_t* name, const char16_t* value) = 0;
  // slot 8: removes every form field added so far.
  virtual void ClearPostFields() = 0;
  // slots 9-11: unused by the library.
  virtual int Reserved9() = 0;
  virtual int Reserved10() = 0;
  virtual int Reserved11() = 0;
  // slot 12: sets an option: "timeout" (seconds, total; 0 = none),
  // "connect_timeout" (seconds), "ungzip" / "gzip" (0 = no content encoding).
  // Non-zero when the option is known.
  virtual int SetOption(const char* name, int32_t value) = 0;
  // slots 13-15: unused by the library.
  virtual int Reserved13() = 0;
  virtual int Reserved14() = 0;
  virtual int Reserved15() = 0;
  // slot 16: the request number, unique in the process, never 0.
  virtual uint32_t GetId() = 0;

 protected:
  ~IHttpRequest() = default;
};

// The network object returned by HttpInit.
class IHttpNetwork {
 public:
  // slot 0: a new request object, or null after HttpUninit began.
  virtual IHttpRequest* CreateRequest() = 0;

 protected:
  ~IHttpNetwork() = default;
};

// Exported C functions of the module.
using HttpInitFn = IHttpNetwork* (*)();
using HttpUninitFn = void (*)(IHttpNetwork*);
using ZlibUncompressFn = int (*)(unsigned char* dest, unsigned long* dest_len,
                                 const unsigned char* source, unsigned long source_len);
using ZlibCompressFn = int (*)(unsigned char* dest, unsigned long* dest_len,
                               const unsigned char* source, unsigned long source_len);
using ZlibCompressBoundFn = unsigned long (*)(unsigned long source_len);

}  // namespace netul
