/*
 * Supplies service requests with their address, application id and signing key, and gives a failed
 * run a second attempt where the type allows it. first_attempt_ links the two: the failure handler
 * clears it and resends, and the address lookup reads it to choose the endpoint form. The derived
 * texts are kept between calls and rebuilt when their inputs change. Separate locks guard the kept
 * texts and the expected guid.
 */
#include "net/http_base_task.h"

#include "core/status.h"
#include "net/cookie_params_mode.h"
#include "net/deploy_settings.h"
#include "net/request_signing.h"
#include "net/service_endpoints.h"

namespace tolvid {
namespace {

constexpr int32_t kErrnoDemandCookieParams = 1101;

}  // namespace

int32_t CHttpBaseTask::PrepareStart(const char16_t*, intptr_t) {
  // Without this reset, a task whose last run used its second attempt would start on the other
  // endpoint form and could not resend.
  first_attempt_.store(1);
  return 1;
}

void CHttpBaseTask::OnRequestFailed(uint32_t request_id, const netul::HttpEvent* event) {
  // The mark has to be cleared before SendRequest(), because GetUrl() reads it to pick the
  // endpoint form. A failure of the second attempt finds it 0 and goes to the base class.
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

bool CHttpBaseTask::KeptText(std::u16string ServiceTexts::*text, std::u16string* out) {
  const int32_t type = GetType();
  if (!IsServiceCall(type)) return false;
  std::shared_ptr<const CDeploySettings> settings = CDeploySettings::Current();
  const std::u16string key = product_key();
  const bool first = first_attempt_.load() != 0;
  std::lock_guard<std::mutex> hold(texts_lock_);
  // After a first failure the mark changes from true to false, so the next lookup rebuilds the
  // address for the other form. Reload() has the same effect through a new settings object.
  if (texts_.settings != settings || texts_.product_key != key || texts_.first_attempt != first) {
    ServiceTexts fresh;
    fresh.url = EndpointUrl(*settings, type, key, first);
    fresh.app_id = ApplicationId(type, key);
    fresh.sign_key = SigningKey(*settings, type, key);
    // Moved only after the calls above have used it. Keeping the pointer also holds the object
    // alive, so its address cannot be reused by newer settings and pass for a match.
    fresh.settings = std::move(settings);
    fresh.product_key = key;
    fresh.first_attempt = first;
    // The new set is completed first and then replaces the old one whole, so texts of different
    // inputs do not mix.
    texts_ = std::move(fresh);
  }
  *out = texts_.*text;
  return true;
}

void CHttpBaseTask::GetUrl(std::u16string* out) {
  // Types that are not service calls skip the kept texts and derive the address on each call; the
  // two methods below do the same.
  if (KeptText(&ServiceTexts::url, out)) return;
  *out = EndpointUrl(GetType(), product_key(), first_attempt_.load() != 0);
}

void CHttpBaseTask::GetAppId(std::u16string* out) {
  if (KeptText(&ServiceTexts::app_id, out)) return;
  *out = ApplicationId(GetType(), product_key());
}

void CHttpBaseTask::GetSignKey(std::u16string* out) {
  if (KeptText(&ServiceTexts::sign_key, out)) return;
  *out = SigningKey(GetType(), product_key());
}

int32_t CHttpBaseTask::AddCommonParams(std::u16string* params, const char16_t* q,
                                       const char16_t* t) {
  if (!CHttpTaskEx::AddCommonParams(params, q, t)) return 0;
  // Both the type's own flag and the process-wide mode must be on; q and t then go out a second
  // time under these names.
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
  // True even when no guid has been set, in which case the text is empty.
  return true;
}

void CHttpBaseTask::OnServiceError(uint32_t request_id, int32_t code) {
  // Switched on before the base class reports the error, so a request begun in response already
  // carries the extra parameters.
  if (code == kErrnoDemandCookieParams) SetCookieParamsModeOn();
  CHttpTaskEx::OnServiceError(request_id, code);
}

}  // namespace tolvid
