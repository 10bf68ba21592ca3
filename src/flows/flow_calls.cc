/*
 * Gives the member flows a common way to start a service call, set the error property and shape
 * texts. A flow gets a call from ObtainCall, checks it for null and passes it to StartCall, which
 * uses the pointer unchecked. The text functions keep no state.
 */
#include "flows/flow_calls.h"

#include <json/value.h>
#include <json/writer.h>

#include <algorithm>

#include "net/jx_task_mgr.h"
#include "platform/text.h"
#include "support/share_data.h"

namespace tolvid {

IJXTask* ObtainCall(const std::u16string& product_key, int32_t type) {
  CJXTaskMgr* mgr = GetTaskMgr();
  return mgr == nullptr ? nullptr : mgr->GetTask(product_key.c_str(), type);
}

int32_t StartCall(IJXTask* call, IJXTaskCallback* callback, IJXTaskContext* context,
                  const std::u16string& product_key) {
  // Callback and context are set before Start, since an outcome can arrive before Start returns.
  call->SetCallback(callback);
  call->SetContext(context);
  return call->Start(product_key.c_str(), 0);
}

void SetLastError(const std::u16string& product_key, int32_t value) {
  SetIntProperty(product_key, u"last_error", value);
}

std::u16string ProfileRequestText(const std::u16string& name, const std::u16string& value) {
  Json::Value root(Json::objectValue);
  root[platform::WideToAnsi(name)] = platform::WideToAnsi(value);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  // The compact form carries no line break, so nothing is cut from its end.
  return platform::AnsiToWide(Json::writeString(builder, root));
}

}  // namespace tolvid

namespace tolvid {

void CopyFullArray(std::u16string_view text, char16_t* array, size_t capacity) {
  // With capacity 4, "ab" becomes a, b, 0, 0 and "abcde" is cut to abcd.
  const size_t n = std::min(text.size(), capacity);
  std::copy_n(text.data(), n, array);
  std::fill(array + n, array + capacity, u'\0');
}

}  // namespace tolvid
