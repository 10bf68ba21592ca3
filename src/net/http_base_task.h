// The base of every member-service call and catalogue fetch: the endpoint and
// application tables, a second attempt on the other endpoint form after a
// transport failure, the reply's guid check and the cookie-parameter mode.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "net/http_task_ex.h"

namespace tolvid {

class CDeploySettings;

class CHttpBaseTask : public CHttpTaskEx {
 public:
  // The two per-type flags, set by the task factory.
  CHttpBaseTask(bool second_attempt_allowed, bool cookie_params_allowed)
      : second_attempt_allowed_(second_attempt_allowed),
        cookie_params_allowed_(cookie_params_allowed) {}

  // First failure of a run with a second attempt: send again to the other
  // endpoint form and report nothing; otherwise report the failure. When the
  // second attempt cannot be built or is refused, the first failure is
  // reported.
  void OnRequestFailed(uint32_t request_id, const netul::HttpEvent* event) override;
  // First attempt := 1.
  int32_t PrepareStart(const char16_t* product_key, intptr_t param) override;
  void GetUrl(std::u16string* out) override;
  void GetAppId(std::u16string* out) override;
  void GetSignKey(std::u16string* out) override;
  // The common parameters, then "&qc=" and "&tc=" (outside the signature)
  // while the cookie-parameter mode is on and this type carries them.
  int32_t AddCommonParams(std::u16string* params, const char16_t* q, const char16_t* t) override;
  void SetExpectedGuid(const std::u16string& guid) override;
  bool GetExpectedGuid(std::u16string* out) override;
  // errno 1101 switches the cookie-parameter mode on; then reports.
  void OnServiceError(uint32_t request_id, int32_t code) override;

  bool first_attempt() const { return first_attempt_.load() != 0; }

 private:
  // A service call's endpoint, application id and signing key, kept with
  // what they follow from. Settings objects are immutable and replaced
  // whole, and the one the texts came from is held, so comparing addresses
  // tells exactly whether they still hold.
  struct ServiceTexts {
    std::shared_ptr<const CDeploySettings> settings;
    std::u16string product_key;
    bool first_attempt = false;
    std::u16string url;
    std::u16string app_id;
    std::u16string sign_key;
  };
  // *out := that text of the kept ones, derived again first when the
  // settings, the product key or the attempt changed; false (nothing
  // written) for a type that is no service call.
  bool KeptText(std::u16string ServiceTexts::*text, std::u16string* out);

  const bool second_attempt_allowed_;
  std::atomic<int32_t> first_attempt_{1};
  // guid_lock_ and texts_lock_ are never held together, nor across a call
  // out of this class.
  std::mutex guid_lock_;
  std::u16string expected_guid_;
  std::mutex texts_lock_;
  ServiceTexts texts_;
  const bool cookie_params_allowed_;
};

}  // namespace tolvid
