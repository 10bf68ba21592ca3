// One request in flight: the settings captured when it was sent, its libcurl
// easy handle and the reply as it arrives. Made on the sending thread; from
// then on used only by the network thread.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "abi/netul_abi.h"
#include "transfer_base.h"

namespace netul {

class CHttpRequest;

class CTransfer final : public CTransferBase {
 public:
  // Takes over one module reference of `request`, dropped by the destructor.
  CTransfer(CHttpRequest* request, TransferPlan plan);
  // Frees the easy handle (which must have left the multi handle) and drops
  // the request reference.
  ~CTransfer();
  CTransfer(const CTransfer&) = delete;
  CTransfer& operator=(const CTransfer&) = delete;

  // Configures `spare` (a reset easy handle, or one kept from a GET, that
  // this transfer now owns) or, when null, a new one; CURLE_OK, or the code
  // that failed. `fixed_set`: `spare` still holds the options that every
  // transfer sets alike, which are then not set again.
  CURLcode Prepare(CURL* spare, bool fixed_set);

  // Gives up the easy handle (which must have left the multi handle) for
  // reuse; null when there is none. The transfer no longer touches it.
  CURL* TakeEasy();

  // The easy handle after Prepare, else null. CURLINFO_PRIVATE points here.
  CURL* easy() const { return easy_.get(); }

  // Whether this transfer was a GET: its handle then holds only options that
  // the next Configure sets again.
  bool is_get() const { return !plan_.post; }

  // Whether the easy handle is in the multi handle.
  bool in_multi = false;

  // Fills `event` for the libcurl result of the finished transfer. `event`
  // points into this object and stays valid while the object lives.
  void DescribeResult(CURLcode result, HttpEvent* event);

  // Fills `event` as a failure with the module's own code.
  void DescribeFailure(int32_t code, int32_t detail, HttpEvent* event);

 private:
  struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
  };
  struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };

  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  bool TakeHeaderLine(std::string_view line);
  CURLcode Configure(bool fixed_set);

  std::unique_ptr<CURL, EasyDeleter> easy_;
  std::unique_ptr<curl_slist, ListDeleter> headers_;
  std::string body_;
  int32_t status_ = 0;
  int32_t abort_code_ = 0;  // the module's reason when a callback stopped the transfer
};

}  // namespace netul
