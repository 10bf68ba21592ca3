/*
 * Carries one service call from claim to outcome. Start claims the task, SendRequest builds the
 * signed query and Hand gives it to the network module; the module's event later enters through
 * OnEvent and DeliverEvent, which choose the reply or the failure path. The run counter and the
 * reported flag join these halves, so an exception late in a run can be matched to its own run and
 * not reported twice.
 */
#include "net/http_task_ex.h"

#include "core/status.h"
#include "core/user_info_data.h"
#include "net/http_task_manager_ex.h"
#include "net/json_reply.h"
#include "net/request_signing.h"
#include "net/service_identity.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "support/log_utility.h"

namespace tolvid {
namespace {

constexpr int32_t kRequestTimeoutSeconds = 15;

bool HasLineBreak(std::u16string_view text) {
  return text.find(u'\r') != std::u16string_view::npos ||
         text.find(u'\n') != std::u16string_view::npos;
}

}  // namespace

int CHttpTaskCallbackImpl::OnEvent(netul::IHttpRequest* request,
                                   const netul::HttpEvent* event) noexcept {
  if (request == nullptr || event == nullptr) return 0;
  if (event->kind != netul::kHttpEventFinished && event->kind != netul::kHttpEventFailed) return 0;
  // Read before Release, which may free the request.
  uint32_t id = request->GetId();
  request->Release();
  if (owner_ != nullptr) owner_->DeliverEvent(id, event);
  return 0;
}

void CHttpTaskEx::DeliverEvent(uint32_t request_id, const netul::HttpEvent* event) noexcept {
  // Taken before handling, because the handlers leave Running early and another thread's Start may
  // then claim the task and raise the counter.
  const uint32_t run = run_.load();
  try {
    if (event->kind == netul::kHttpEventFinished) {
      OnRequestDone(request_id, event);
    } else {
      OnRequestFailed(request_id, event);
    }
  } catch (const std::exception& e) {
    FailAfterException(run, e.what());
  } catch (...) {
    FailAfterException(run, "unknown exception");
  }
}

void CHttpTaskEx::FailAfterException(uint32_t run, const char* what) noexcept {
  try {
    WriteLog(_NCRsLogUtility::GetInstance(), "task %d: handling a request's event threw: %s",
             static_cast<int>(GetType()), what);
  } catch (...) {
  }
  // A run that reported its outcome is over for its starter. Otherwise the
  // run fails, unless a later start owns the task by now.
  const int32_t state = State();
  // The run is compared first, so on a mismatch the newer run's flag stays untouched. For the same
  // run, the exchange marks the outcome as reported before the callback is called.
  if (run_.load() != run || outcome_reported_.exchange(true)) return;
  if (state == kTaskRunning || state == kTaskDone) ReplaceState(state, kTaskFailed);
  try {
    if (IJXTaskCallback* cb = callback()) {
      cb->OnTaskError(GetType(), kTaskErrorTransport, kEventHandlingFailedCode);
    }
  } catch (...) {
  }
}

int32_t CHttpTaskEx::Start(const char16_t* product_key, intptr_t param) {
  int32_t previous = kTaskIdle;
  if (!ClaimRunning(&previous)) return kStartAlreadyRunning;
  // Changed only after a successful claim, so a start that finds the task running leaves that
  // run's number and flag alone.
  run_.fetch_add(1);
  outcome_reported_.store(false);
  int32_t status = kEFail;
  try {
    PrepareStart(product_key, param);
    // Cleared so that a start failing before NewRequest does not show the previous run's id.
    request_id_.store(0);
    {
      std::lock_guard<std::mutex> hold(key_lock_);
      product_key_ = product_key == nullptr ? u"" : product_key;
    }
    start_argument_.store(param);
    status = SendRequest();
  } catch (const std::exception&) {
    // Out of memory while building the request: nothing was handed over.
    status = kEFail;
  }
  // Nothing handed over: no event will come, and the status is the run's
  // one outcome.
  if (status != kStartHandedOver) SetState(previous);
  return status;
}

std::u16string CHttpTaskEx::product_key() const {
  std::lock_guard<std::mutex> hold(key_lock_);
  return product_key_;
}

int32_t CHttpTaskEx::PrepareStart(const char16_t*, intptr_t) { return 1; }

int32_t CHttpTaskEx::TransportCode(const netul::HttpEvent* event) {
  return event->error_detail != 0 ? event->error_detail : event->error_code;
}

void CHttpTaskEx::NotifyComplete(uint32_t request_id) {
  // Set before the call: if the callback throws, FailAfterException finds the outcome reported and
  // sends no second one.
  outcome_reported_.store(true);
  if (IJXTaskCallback* cb = callback()) cb->OnTaskComplete(GetType(), request_id);
}

void CHttpTaskEx::NotifyError(int32_t kind, int32_t code) {
  outcome_reported_.store(true);
  if (IJXTaskCallback* cb = callback()) cb->OnTaskError(GetType(), kind, code);
}

void CHttpTaskEx::ReportTransportError(int32_t code) { NotifyError(kTaskErrorTransport, code); }

void CHttpTaskEx::OnRequestFailed(uint32_t, const netul::HttpEvent* event) {
  SetState(kTaskFailed);
  ReportTransportError(TransportCode(event));
}

void CHttpTaskEx::OnRequestDone(uint32_t request_id, const netul::HttpEvent* event) {
  // Done means that a reply arrived, not that it was usable; the error exits below leave the state
  // as it is.
  SetState(kTaskDone);
  std::string_view body;
  if (event->body != nullptr) body = std::string_view(event->body, event->body_size);
  Json::Value root;
  // A null body gives an empty text, which does not parse and ends as 336600, just like a valid
  // array or a bare number.
  if (!ParseJson(body, &root) || !root.isObject()) {
    OnServiceError(request_id, kReplyNotJsonObject);
    return;
  }
  // Tested before the guid, so a service error keeps its own code even when the reply carries no
  // guid.
  int32_t code = ReadErrno(root);
  if (code != 0) {
    OnServiceError(request_id, code);
    return;
  }
  std::u16string expected;
  if (GetExpectedGuid(&expected) && !expected.empty()) {
    std::u16string received;
    ReadString(Member(root, "guid"), &received);
    // A reply without a guid leaves the received text empty, which cannot equal the non-empty
    // expected one, so it counts as a mismatch.
    if (!platform::EqualsNoCase(received, expected)) {
      OnServiceError(request_id, kReplyGuidMismatch);
      return;
    }
  }
  OnReply(root, request_id);
}

netul::IHttpRequest* CHttpTaskEx::NewRequest() {
  // Find does not create the manager: without one, or with the module unloaded, the start ends in
  // E_FAIL.
  CHttpTaskManagerEx* manager = FindHttpTaskManager();
  netul::IHttpRequest* request = manager == nullptr ? nullptr : manager->CreateRequest();
  if (request == nullptr) return nullptr;
  request->SetOption("timeout", kRequestTimeoutSeconds);
  request_id_.store(request->GetId());
  return request;
}

int32_t CHttpTaskEx::Hand(netul::IHttpRequest* request, int32_t method, const std::u16string& url) {
  request->SetCallback(&callback_member_);
  // Must precede Send: the event can arrive on the network thread before Send returns, and a later
  // Running would overwrite its Done or Failed.
  SetState(kTaskRunning);
  // Send returns non-zero for success, the reverse of this method's status. Once it accepts,
  // OnEvent releases the request.
  if (request->Send(method, url.c_str()) != 0) return kStartHandedOver;
  // Refused: no event will come; the caller's status says so.
  request->Release();
  return kEFail;
}

int32_t CHttpTaskEx::SendRequest() {
  RequestCookies user;
  const std::u16string key = product_key();
  // A CR or LF in the cookie text would end the header line early and turn the rest into further
  // headers.
  if (!CUserInfoData::GetInstance().GetRequestCookies(key.c_str(), &user) ||
      user.cookie_text.empty() || HasLineBreak(user.cookie_text)) {
    return kEInvalidArg;
  }
  if (user.first_cookie.empty() || user.second_cookie.empty()) return kEInvalidArg;
  std::u16string params;
  // Room for the method's and the common parameters: one allocation.
  params.reserve(512);
  GetMethodParams(&params);
  if (!AddCommonParams(&params, user.first_cookie.c_str(), user.second_cookie.c_str())) {
    return kEInvalidArg;
  }
  std::u16string url;
  GetUrl(&url);
  if (url.empty()) return kEInvalidArg;
  netul::IHttpRequest* request = NewRequest();
  if (request == nullptr) return kEFail;
  // No event comes for a request that was never sent, so this exit has to release it.
  if (UseCookieHeader() && request->AddHeader(u"Cookie", user.cookie_text.c_str()) == 0) {
    request->Release();
    return kEInvalidArg;
  }
  url += params;
  return Hand(request, 0, url);
}

int32_t CHttpTaskEx::AddCommonParams(std::u16string* params, const char16_t* q, const char16_t* t) {
  if (q == nullptr || t == nullptr) return 0;
  const std::u16string key = product_key();
  std::u16string account_id;
  CUserInfoData::GetInstance().GetAccountId(key.c_str(), &account_id);
  std::u16string app_id;
  GetAppId(&app_id);
  AppendParam(params, u"zid", account_id);
  AppendParam(params, u"app", key);
  AppendParam(params, u"appkey", app_id);
  AppendParam(params, u"rand", platform::ToWide(static_cast<int32_t>(platform::GetTickCount())));
  AppendParam(params, u"ver", OwnVersionText());
  const std::u16string& machine_id = MachineIdText();
  if (!machine_id.empty()) AppendParam(params, u"mid", machine_id);
  if (!AddCallParams(params)) return 0;
  std::u16string sign_key;
  GetSignKey(&sign_key);
  // The signature covers the parameters appended so far, so the call's own must already be in and
  // the guid goes last. A parameter added below this line would travel unsigned.
  std::u16string guid = FormatSignature(SignText(*params, sign_key));
  SetExpectedGuid(guid);
  AppendParam(params, u"guid", guid);
  return 1;
}

int32_t CHttpTaskEx::AddCallParams(std::u16string*) { return 1; }
int32_t CHttpTaskEx::UseCookieHeader() { return 1; }
// Override this together with GetExpectedGuid; with the base pair the guid is sent but the reply
// is not compared.
void CHttpTaskEx::SetExpectedGuid(const std::u16string&) {}
bool CHttpTaskEx::GetExpectedGuid(std::u16string*) { return false; }

// The notifiers are private, so an override has to finish through this version or an error report,
// or the starter hears nothing.
void CHttpTaskEx::OnReply(const Json::Value&, uint32_t request_id) { NotifyComplete(request_id); }

void CHttpTaskEx::OnServiceError(uint32_t, int32_t code) { NotifyError(kTaskErrorService, code); }

}  // namespace tolvid
