/*
 * Answers the base task's request hooks with empty texts and fixed results, so a catalogue fetch
 * adds nothing of its own to the request, and builds the address of single-item files.
 */
#include "catalogue/cdn_fetch_task.h"

#include <memory>

#include "net/deploy_settings.h"
#include "net/request_signing.h"
#include "platform/text.h"

namespace tolvid {

void CCDNFetchTask::ResetItem() { item_id_.store(0); }
void CCDNFetchTask::GetMethodParams(std::u16string* out) { out->clear(); }
void CCDNFetchTask::GetAppId(std::u16string* out) { out->clear(); }
void CCDNFetchTask::GetSignKey(std::u16string* out) { out->clear(); }
int32_t CCDNFetchTask::AddCommonParams(std::u16string*, const char16_t*, const char16_t*) {
  return 1;
}
int32_t CCDNFetchTask::AddCallParams(std::u16string*) { return 1; }
int32_t CCDNFetchTask::UseCookieHeader() { return 0; }
bool CCDNFetchTask::GetExpectedGuid(std::u16string*) { return false; }

void CCDNFetchTask::ReportDone(uint32_t request_id) {
  // The callback is fetched once, so the null test and the call use the same pointer.
  if (IJXTaskCallback* cb = callback()) cb->OnTaskComplete(GetType(), request_id);
}

std::u16string CatalogueItemUrl(std::u16string_view product_key, std::u16string_view file_prefix,
                                int32_t item_id) {
  const std::u16string host = CDeploySettings::Current()->Host(u"static");
  // Without a product key the result is empty too. Prefix "task.js_" and item 7 give a name ending
  // in "task.js_7.js".
  if (host.empty() || product_key.empty()) return {};
  return u"http://" + host + u"/zucexp/" + PercentEncode(product_key) + u"/2.0/" +
         std::u16string(file_prefix) + platform::ToWide(item_id) + u".js";
}

}  // namespace tolvid
