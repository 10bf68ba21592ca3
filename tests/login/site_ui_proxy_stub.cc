// A site user-interface module for the login-manager tests: its
// customisation object reports the item "usercenter_all" with the value of
// $VEK_TEST_USERCENTER_ALL (an unset variable: the item is missing), and
// $VEK_TEST_CUSTOMIZINE_UNLOADED=1 makes the object report that it is not
// loaded.
#include <cstdlib>
#include <string>

#include "abi/login_abi.h"
#include "abi/module_export.h"

namespace {

class Item : public tolvid::IVekCustomizineItem {
 public:
  int32_t Reserved1() override { return 0; }
  int32_t Reserved2() override { return 0; }
  int32_t Reserved3() override { return 0; }
  int32_t GetValue() override { return std::atoi(std::getenv("VEK_TEST_USERCENTER_ALL")); }
};

class Customizine : public tolvid::IVekCustomizine {
 public:
  int32_t Reserved1() override { return 0; }
  int32_t Reserved2() override { return 0; }
  int32_t Reserved3() override { return 0; }
  int32_t Load(int32_t flags) override {
    loaded_ = flags == 0;
    return 0;
  }
  int32_t IsLoaded() override {
    const char* unloaded = std::getenv("VEK_TEST_CUSTOMIZINE_UNLOADED");
    return loaded_ && (unloaded == nullptr || std::string(unloaded) != "1") ? 1 : 0;
  }
  int32_t Reserved6() override { return 0; }
  int32_t Reserved7() override { return 0; }
  int32_t Reserved8() override { return 0; }
  tolvid::IVekCustomizineItem* GetItem(const char16_t* name) override {
    if (name == nullptr || std::u16string(name) != u"usercenter_all") return nullptr;
    return std::getenv("VEK_TEST_USERCENTER_ALL") != nullptr ? &item_ : nullptr;
  }

 private:
  bool loaded_ = false;
  Item item_;
};

}  // namespace

extern "C" VEK_MODULE_EXPORT tolvid::IVekCustomizine* GetVekCustomizine() {
  static Customizine customizine;
  return &customizine;
}
