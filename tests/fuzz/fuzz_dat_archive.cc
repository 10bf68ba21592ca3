// The data-file loader of every file-backed store. The first byte picks the
// store and whether the rest is a whole file (header checks) or a payload
// wrapped in a valid header and digest (the item parser of the store). A
// load must never crash or read out of bounds, and a file whose digest fails
// must never change a store.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/global_property_cache.h"
#include "fuzz_scratch.h"
#include "platform/text.h"
#include "stores/cdn_level_data_impl.h"
#include "stores/cdn_msg_data_impl.h"
#include "stores/cdn_priv_data_impl.h"
#include "stores/cdn_section_data_impl.h"
#include "stores/cdn_task_data_impl.h"
#include "stores/dat_format.h"
#include "support/md5.h"

namespace {

using namespace tolvid;

template <class Manager>
void Load(const std::string& bytes, bool wrapped) {
  auto* store = Manager::GetInstance().GetData(u"fz");
  const std::string path = platform::Utf16ToUtf8(store->GetFilePath());
  std::string file = bytes;
  if (wrapped) {
    dat::FileHeader header{};
    std::memcpy(header.magic, dat::kMagic, 4);
    header.payloadLength = static_cast<uint32_t>(bytes.size());
    const Md5Digest digest = Md5(bytes.data(), bytes.size());
    std::memcpy(header.digest, digest.data(), 16);
    file = std::string(reinterpret_cast<const char*>(&header), sizeof header) + bytes +
           std::string(dat::kTrailerSize, '\0');
  }
  vekfuzz::PutFile(path, reinterpret_cast<const unsigned char*>(file.data()), file.size());
  const int32_t loaded = Manager::GetInstance().Load(u"fz");
  // A store is only ever loaded from a whole file whose digest holds.
  if (loaded == 1) {
    dat::FileHeader header{};
    if (file.size() < dat::kFrameSize) __builtin_trap();
    std::memcpy(&header, file.data(), sizeof header);
    if (file.size() != uint64_t{header.payloadLength} + dat::kFrameSize) __builtin_trap();
    const Md5Digest digest = Md5(file.data() + dat::kHeaderSize, header.payloadLength);
    if (std::memcmp(digest.data(), header.digest, 16) != 0) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    CGlobalPropertyCache::GetInstance().SetTextValue(u"fz.PROPERTY_GLOBAL_CACHE_PATH",
                                                     platform::Utf8ToUtf16(vekfuzz::ScratchDir()));
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool wrapped = (data[0] & 0x80) != 0;
  switch ((data[0] & 0x7F) % 5) {
    case 0:
      Load<CCDNTaskDataMgr>(bytes, wrapped);
      break;
    case 1:
      Load<CCDNPrivDataMgr>(bytes, wrapped);
      break;
    case 2:
      Load<CCDNMsgDataMgr>(bytes, wrapped);
      break;
    case 3:
      Load<CCDNLevelDataMgr>(bytes, wrapped);
      break;
    default:
      Load<CSectionDataMgr>(bytes, wrapped);
      break;
  }
  return 0;
}
