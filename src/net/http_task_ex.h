// The HTTP task: builds one request, hands it to the network module and turns
// the module's report into the task's outcome.
#pragma once

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "abi/netul_abi.h"
#include "net/jx_task_base_impl.h"

namespace tolvid {

class CHttpTaskEx;

// The module's callback of a task: forwards each finished or failed event to
// its owning task. Its address is what the task registers with every request.
class CHttpTaskCallbackImpl : public netul::IHttpTaskCallback {
 public:
  explicit CHttpTaskCallbackImpl(CHttpTaskEx* owner) : owner_(owner) {}
  // Releases the request and hands kind 2 to OnRequestDone, kind 3 to
  // OnRequestFailed; other kinds and a null request do nothing. Returns 0.
  // Nothing thrown while the task handles the event leaves here: it is
  // logged and the run ends as failed (see CHttpTaskEx::DeliverEvent).
  int OnEvent(netul::IHttpRequest* request, const netul::HttpEvent* event) noexcept override;

 private:
  CHttpTaskEx* owner_;
};

// Transport code of a run whose event handling threw: the run failed on this
// side, not in the network.
inline constexpr int32_t kEventHandlingFailedCode = -2;

class CHttpTaskEx : public CJXTaskBaseImpl {
 public:
  CHttpTaskEx() : callback_member_(this) {}
  ~CHttpTaskEx() override = default;

  // 1 when running; else claims the task (atomically, so of two starters
  // only one sends), PrepareStart, remembers the key and argument and
  // returns SendRequest's status. A negative status is the run's only
  // outcome: nothing was handed over, no callback follows, and the task is
  // back in the state it was in.
  int32_t Start(const char16_t* product_key, intptr_t param) override;

  // The module's event for request `request_id`, on the network thread:
  // OnRequestDone or OnRequestFailed. An exception thrown meanwhile is
  // caught here and logged; unless the run already reported its outcome, it
  // ends Failed with OnTaskError(type, 1, kEventHandlingFailedCode).
  void DeliverEvent(uint32_t request_id, const netul::HttpEvent* event) noexcept;

  // A reply arrived: state := Done, then the reply algorithm.
  virtual void OnRequestDone(uint32_t request_id, const netul::HttpEvent* event);
  // The transport failed: state := Failed and OnTaskError(type, 1, code).
  virtual void OnRequestFailed(uint32_t request_id, const netul::HttpEvent* event);
  // Called by Start before anything else; true.
  virtual int32_t PrepareStart(const char16_t* product_key, intptr_t param);
  // The endpoint up to and including its "?".
  virtual void GetUrl(std::u16string* out) = 0;
  // The call's first query parameters ("method=...").
  virtual void GetMethodParams(std::u16string* out) = 0;
  // The "appkey" value.
  virtual void GetAppId(std::u16string* out) = 0;
  // The signing key.
  virtual void GetSignKey(std::u16string* out) = 0;
  // Builds the request and hands it over: 0 accepted, E_INVALIDARG inputs
  // missing or a cookie text holding CR or LF, E_FAIL no request or
  // refused; on failure nothing was sent and no outcome follows.
  virtual int32_t SendRequest();
  // Appends the common parameters, the call's parameters and the guid;
  // false when q or t is null or the call's parameters are missing. Values
  // are encoded where they would break the query (AppendParam); the
  // signature decodes each token, so the guid is the one of the values.
  virtual int32_t AddCommonParams(std::u16string* params, const char16_t* q, const char16_t* t);
  // Appends the call's own parameters; false stops the send. Base: true.
  virtual int32_t AddCallParams(std::u16string* params);
  // Whether the request carries the user's Cookie header. Base: true.
  virtual int32_t UseCookieHeader();
  // Stores the guid the reply must echo. Base: nothing.
  virtual void SetExpectedGuid(const std::u16string& guid);
  // The guid the reply must echo; false when none is checked. Base: false.
  virtual bool GetExpectedGuid(std::u16string* out);
  // A usable reply: OnTaskComplete(type, id). Calls override to read it.
  virtual void OnReply(const Json::Value& root, uint32_t request_id);
  // A service error or unusable reply: OnTaskError(type, 2, code).
  virtual void OnServiceError(uint32_t request_id, int32_t code);

  uint32_t request_id() const { return request_id_.load(); }
  // A copy: the state turns Done before a reply is read, so a new start may
  // set the key while the network thread still reads it.
  std::u16string product_key() const;
  intptr_t start_argument() const { return start_argument_.load(); }

 protected:
  // Creates a request with the timeout set and this task's callback, or null.
  netul::IHttpRequest* NewRequest();
  // Sets Running and hands `request` over: 0, or E_FAIL when the module
  // refused it (the request is released; nothing is reported).
  int32_t Hand(netul::IHttpRequest* request, int32_t method, const std::u16string& url);
  // Reports a transport failure to the callback, if set.
  void ReportTransportError(int32_t code);
  // The event's second error code, or its first when that is 0.
  static int32_t TransportCode(const netul::HttpEvent* event);

 private:
  // Every outcome of a run reaches the callback through these two.
  void NotifyComplete(uint32_t request_id);
  void NotifyError(int32_t kind, int32_t code);
  // The end of a run whose event handling threw (see DeliverEvent).
  void FailAfterException(uint32_t run, const char* what) noexcept;

  CHttpTaskCallbackImpl callback_member_;
  std::atomic<uint32_t> request_id_{0};
  // Counts successful claims: an event belongs to the run current when it
  // arrives, since no start can claim the task while its request is out.
  std::atomic<uint32_t> run_{0};
  // Whether the current run has reported its outcome.
  std::atomic<bool> outcome_reported_{false};
  mutable std::mutex key_lock_;
  std::u16string product_key_;
  std::atomic<intptr_t> start_argument_{0};
};

}  // namespace tolvid
