/*
 * Fetches the current catalogue versions and puts them into the version store of the task's
 * product. The force flag is shared by the whole process and read while the query is built, so set
 * it before the start it is meant for.
 */
#include "net/http_get_ver.h"

#include <atomic>

#include "net/json_reply.h"
#include "stores/cdn_ver_data.h"

namespace tolvid {
namespace {

std::atomic<bool> g_force{false};

}  // namespace

void SetVersionForceFlag(bool force) { g_force.store(force); }
bool VersionForceFlag() { return g_force.load(); }

int32_t CHttpGetVer::GetType() { return kTaskHttpGetVer; }

void CHttpGetVer::GetMethodParams(std::u16string* out) { *out = u"method=Publish.getVer"; }

int32_t CHttpGetVer::AddCallParams(std::u16string* params) {
  if (context() == nullptr) return 0;
  params->append(VersionForceFlag() ? u"&force=1" : u"&force=0");
  return 1;
}

void CHttpGetVer::OnReply(const Json::Value& root, uint32_t request_id) {
  // A version that is missing or not a string keeps its initial value here and still replaces the
  // stored one.
  CatalogueVersions versions;
  if (const Json::Value* data = Member(root, "data")) {
    ReadString(Member(*data, "task"), &versions.task);
    ReadString(Member(*data, "privilege"), &versions.privilege);
    ReadString(Member(*data, "message"), &versions.message);
  }
  if (CCDNVerData* store = CDNVerDataStores().Find(product_key())) store->SetVersions(versions);
  CHttpBaseTask::OnReply(root, request_id);
}

}  // namespace tolvid
