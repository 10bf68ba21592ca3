// Fuzzes the catalogue readers with arbitrary reply bodies: the bounded JSON
// parse, then every list and single-item reader into recording stores, and
// the client settings readers on the raw bytes as embedded texts. Nothing
// may crash, hang, leak or read out of bounds, whatever the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/catalogue_readers.h"
#include "catalogue/client_settings_reader.h"
#include "net/json_reply.h"
#include "recording_catalogue_stores.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    // Fresh stores per input, so nothing accumulates across runs.
    cattest::RecordingCatalogueStores stores;
    stores.Install();
    Json::Value root;
    if (tolvid::ParseJson(bytes, &root) && root.isObject()) {
      tolvid::ReadVersionReply(root, u"tolv");
      tolvid::ReadTaskListReply(root, u"tolv");
      tolvid::ReadPrivListReply(root, u"tolv");
      tolvid::ReadLevelListReply(root, u"tolv");
      tolvid::ReadPercentReply(root, u"tolv");
      tolvid::ReadMsgListReply(root, u"tolv");
      for (int32_t id : {0, 999, 1000, 1005, 5001}) {
        tolvid::ReadOneTaskReply(root, u"tolv", id);
        tolvid::ReadOnePrivReply(root, u"tolv", id);
      }
    }
  }
  tolvid::ClientExtension client;
  tolvid::PrivilegeButtonSettings buttons;
  std::u16string target = u"json";
  std::u16string url;
  tolvid::ReadExtendsClient(bytes, &client);
  tolvid::ReadTargetJson(&target, bytes, &url, &client);
  tolvid::ReadPrivilegeSettings(bytes, &buttons, &client);
  return 0;
}
