// The base of the catalogue fetches: a plain GET of a static catalogue file,
// without method, application id, common parameters, signature or cookie
// header, retried once on the second static-content host after a transport
// failure. A usable reply goes to the fetch's reader, which reports done.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "net/http_base_task.h"

namespace tolvid {

class CCDNFetchTask : public CHttpBaseTask {
 public:
  // Second attempt allowed, cookie parameters off, item id 0.
  CCDNFetchTask() : CHttpBaseTask(true, false) {}

  // Item id := 0.
  void ResetItem() override;
  void GetMethodParams(std::u16string* out) override;
  void GetAppId(std::u16string* out) override;
  void GetSignKey(std::u16string* out) override;
  // Adds nothing; true.
  int32_t AddCommonParams(std::u16string* params, const char16_t* q, const char16_t* t) override;
  int32_t AddCallParams(std::u16string* params) override;
  // False: the request is sent without a Cookie header.
  int32_t UseCookieHeader() override;
  // No guid is checked.
  bool GetExpectedGuid(std::u16string* out) override;

  int32_t item_id() const { return item_id_.load(); }
  void set_item_id(int32_t id) { item_id_.store(id); }

 protected:
  // OnTaskComplete(type, request id) to the callback, if set.
  void ReportDone(uint32_t request_id);

 private:
  // Read by the reply on the network thread while a starter may set it.
  std::atomic<int32_t> item_id_{0};
};

// The URL of a single-item file ("task.js_%d.js", "privilege.js_%d.js") of
// the product key on the primary static-content host; empty without a host.
std::u16string CatalogueItemUrl(std::u16string_view product_key, std::u16string_view file_prefix,
                                int32_t item_id);

}  // namespace tolvid
