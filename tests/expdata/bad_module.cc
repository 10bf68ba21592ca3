// Stand-ins for a broken store module, built as VekExpData.so in folders of
// their own: VEK_BAD_NO_EXPORT exports nothing the loader wants,
// VEK_BAD_NULL_OBJECT returns no object, otherwise Init fails.
#include <cstdint>

#include "abi/module_export.h"
#include "abi/share_data_abi.h"

namespace {

class CFailingStore final : public expdata::IShareData {
 public:
  int32_t Init(const char16_t*, int32_t) override { return 0; }
  void Release() override {}
  int32_t Reserved2() override { return 0; }
  int32_t Reserved3() override { return 0; }
  void SetIntById(int32_t, int64_t) override {}
  int32_t GetIntById(int32_t, int64_t*) override { return 0; }
  void SetBytes(const char16_t*, const void*, uint32_t, int32_t) override {}
  void SetInt(const char16_t*, int64_t, int32_t) override {}
  void SetText(const char16_t*, const char16_t*, int32_t) override {}
  int32_t GetBytes(const char16_t*, void*, uint32_t*, int32_t) override { return 0; }
  int32_t GetInt(const char16_t*, int64_t*, int32_t) override { return 0; }
  int32_t Reserved11() override { return 0; }
  void ResetProduct(const char16_t*) override {}
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void SetLogSink(expdata::LogSinkFn) override {}
};

}  // namespace

#if defined(VEK_BAD_NO_EXPORT)
extern "C" VEK_MODULE_EXPORT int CreateShareDataV2() { return 0; }
#else
extern "C" VEK_MODULE_EXPORT expdata::IShareData* CreateShareData(int32_t, int32_t) {
#if defined(VEK_BAD_NULL_OBJECT)
  return nullptr;
#else
  static CFailingStore store;
  return &store;
#endif
}
#endif
