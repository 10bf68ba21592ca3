// The HTTP task: builds one request, hands it to the network module and turns
// the module's report into the task's outcome.
#pragma once

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "net/jx_task_base_impl.h"
#include "abi/netul_abi.h"

namespace tolvid {

class CHttpTaskEx;

// The module's callback of a task: forwards each finished or failed event to
// its owning task. Its address is what the task registers with every request.
class CHttpTaskCallbackImpl : public netul::IHttpTaskCallback {
 public:
  explicit CHttpTaskCallbackImpl(CHttpTaskEx* owner) : owner_(owner) {}
  // Releases the request and hands kind 2 to OnRequestDone, kind 3 to
  // OnRequestFailed; other kinds and a null request do nothing. Returns 0.
  int OnEvent(netul::IHttpRequest* request, const netul::HttpEvent* event) override;

 private:
  CHttpTaskEx* owner_;
};

// Transport code reported when the module refuses a request (netul gives no
// code for a refused Send).
inline constexpr int32_t kSendRefusedCode = -1;

class CHttpTaskEx : public CJXTaskBaseImpl {
 public:
  CHttpTaskEx() : callback_member_(this) {}
  ~CHttpTaskEx() override = default;

  // 1 when running; else PrepareStart, remember the key and argument, and
  // SendRequest's status.
  int32_t Start(const char16_t* product_key, intptr_t param) override;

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
  // missing or a cookie text holding CR or LF (nothing sent, no outcome),
  // E_FAIL no request or refused.
  virtual int32_t SendRequest();
  // Appends the common parameters, the call's parameters and the guid;
  // false when q or t is null or the call's parameters are missing. Every
  // value is percent-encoded; the signature decodes each token, so the guid
  // is the one of the unencoded text.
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
  intptr_t start_argument() const { return start_argument_; }

 protected:
  // Creates a request with the timeout set and this task's callback, or null.
  netul::IHttpRequest* NewRequest();
  // Sets Running and hands `request` over; on refusal releases it, sets
  // Failed, reports OnTaskError(type, 1, kSendRefusedCode) and gives E_FAIL.
  int32_t Hand(netul::IHttpRequest* request, int32_t method, const std::u16string& url);
  // Whether the last Hand was refused (and reported its failure).
  bool SendRefused() const { return send_refused_.load(); }
  void ClearSendRefused() { send_refused_.store(false); }
  // Reports a transport failure to the callback, if set.
  void ReportTransportError(int32_t code);
  // The event's second error code, or its first when that is 0.
  static int32_t TransportCode(const netul::HttpEvent* event);

 private:
  CHttpTaskCallbackImpl callback_member_;
  std::atomic<uint32_t> request_id_{0};
  std::atomic<bool> send_refused_{false};
  mutable std::mutex key_lock_;
  std::u16string product_key_;
  intptr_t start_argument_ = 0;
};

}  // namespace tolvid
