/*
 * Checks how shared objects are loaded, looked up and vetted by file attributes, and how symbols
 * of the host program are found. The loading tests use the staged platform library, which this
 * program also links, so a loaded symbol can be compared with the address of the linked function.
 * The vetting test instead changes the mode and owner of one small file step by step.
 */
#include "platform/module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "test_env.h"

namespace {

std::u16string Library() {
  return platform::Utf8ToUtf16(vektest::StageDir() + "/libvekplatform.so");
}

TEST(Module, LoadsByAbsolutePathOnly) {
  // The dynamic loader would search its library folders for a bare name, so the outcome would
  // depend on the environment; the call refuses it instead.
  EXPECT_EQ(platform::Module::Load(u"libvekplatform.so"), nullptr);
  EXPECT_EQ(platform::Module::Load(u"./libvekplatform.so"), nullptr);
  EXPECT_EQ(platform::Module::Load(platform::Utf8ToUtf16(vektest::TempRoot() + "/none.so")),
            nullptr);
  // A file that is no shared object.
  const std::string text = vektest::TempRoot() + "/text.so";
  std::ofstream(text) << "not a module";
  EXPECT_EQ(platform::Module::Load(platform::Utf8ToUtf16(text)), nullptr);

  // Exports are looked up by their exact binary name, so the C++ function below is asked for in
  // its mangled form.
  auto module = platform::Module::Load(Library());
  ASSERT_NE(module, nullptr);
  // The library this test links is the one loaded: the same function.
  EXPECT_EQ(module->Symbol("_ZN8platform12GetTickCountEv"),
            reinterpret_cast<void*>(&platform::GetTickCount));
  EXPECT_EQ(module->Symbol("NoSuchExport"), nullptr);
  EXPECT_EQ(module->Symbol(nullptr), nullptr);
}

TEST(Module, IsModuleLoadedSeesOnlyLoadedObjects) {
  EXPECT_TRUE(platform::IsModuleLoaded(Library()));
  EXPECT_FALSE(platform::IsModuleLoaded(platform::Utf8ToUtf16(vektest::TempRoot() + "/none.so")));
  // The library is loaded at this point, yet its bare name is not accepted in place of the full
  // path.
  EXPECT_FALSE(platform::IsModuleLoaded(u"libvekplatform.so"));
}

TEST(VerifyModule, AcceptsOnlyRegularFilesOfRootOrTheUserNotWritableByOthers) {
  const std::string path = vektest::TempRoot() + "/Vekbase.so";
  std::ofstream(path) << "x";
  const std::u16string wide = platform::Utf8ToUtf16(path);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  EXPECT_TRUE(platform::VerifyModule(wide));
  ASSERT_EQ(chmod(path.c_str(), 0664), 0);  // group-writable is allowed
  EXPECT_TRUE(platform::VerifyModule(wide));
  // The last digit, 6, gives write permission to others, and that alone turns the result around.
  ASSERT_EQ(chmod(path.c_str(), 0646), 0);
  EXPECT_FALSE(platform::VerifyModule(wide));
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  // A folder is refused because it is not a regular file.
  EXPECT_FALSE(platform::VerifyModule(platform::Utf8ToUtf16(vektest::TempRoot())));
  EXPECT_FALSE(platform::VerifyModule(u"Vekbase.so"));
  EXPECT_FALSE(platform::VerifyModule(platform::Utf8ToUtf16(vektest::TempRoot() + "/none.so")));
  if (geteuid() == 0) {
    // Owned by another user (only root can give a file away).
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(platform::VerifyModule(wide));
  }
  EXPECT_FALSE(platform::IsProcessTrusted());
}

TEST(HostProgramSymbol, IgnoresDefinitionsOutsideTheProgram) {
  // malloc is in the global scope, but defined by the C library.
  EXPECT_EQ(platform::HostProgramSymbol("malloc"), nullptr);
  EXPECT_EQ(platform::HostProgramSymbol("NoSuchSymbolAnywhere"), nullptr);
  EXPECT_EQ(platform::HostProgramSymbol(nullptr), nullptr);
}

}  // namespace
