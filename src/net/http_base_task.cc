#include "net/http_base_task.h"

#include "core/status.h"
#include "net/cookie_params_mode.h"
#include "net/request_signing.h"
#include "net/service_endpoints.h"

namespace tolvid {
namespace {

constexpr int32_t kErrnoDemandCookieParams = 1101;

}  // namespace

int32_t CHttpBaseTask::PrepareStart(const char16_t*, intptr_t) {
  first_attempt_.store(1);
  return 1;
}

void CHttpBaseTask::OnRequestFailed(uint32_t request_id, const netul::HttpEvent* event) {
  if (second_attempt_allowed_ && first_attempt_.load() == 1) {
    // The run stays Running through the second attempt, so no other starter
    // can start the task again and put two requests of it in flight.
    first_attempt_.store(0);
    if (SendRequest() != kStartHandedOver) {
      // The second attempt could not be built or was refused: the run ends
      // with the first failure.
      SetState(kTaskFailed);
      ReportTransportError(TransportCode(event));
    }
    return;
  }
  CHttpTaskEx::OnRequestFailed(request_id, event);
}

void CHttpBaseTask::GetUrl(std::u16string* out) {
  *out = EndpointUrl(GetType(), product_key(), first_attempt_.load() != 0);
}

void CHttpBaseTask::GetAppId(std::u16string* out) {
  *out = ApplicationId(GetType(), product_key());
}

void CHttpBaseTask::GetSignKey(std::u16string* out) { *out = SigningKey(GetType(), product_key()); }

int32_t CHttpBaseTask::AddCommonParams(std::u16string* params, const char16_t* q,
                                       const char16_t* t) {
  if (!CHttpTaskEx::AddCommonParams(params, q, t)) return 0;
  if (cookie_params_allowed_ && IsCookieParamsModeOn()) {
    AppendParam(params, u"qc", q);
    AppendParam(params, u"tc", t);
  }
  return 1;
}

void CHttpBaseTask::SetExpectedGuid(const std::u16string& guid) {
  std::lock_guard<std::mutex> hold(guid_lock_);
  expected_guid_ = guid;
}

bool CHttpBaseTask::GetExpectedGuid(std::u16string* out) {
  std::lock_guard<std::mutex> hold(guid_lock_);
  *out = expected_guid_;
  return true;
}

void CHttpBaseTask::OnServiceError(uint32_t request_id, int32_t code) {
  if (code == kErrnoDemandCookieParams) SetCookieParamsModeOn();
  CHttpTaskEx::OnServiceError(request_id, code);
}

}  // namespace tolvid
