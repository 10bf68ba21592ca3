// The fixture of the tests that drive the library's objects in-process: the
// stage folder as install folder, the recording timer-handler factory and the
// process's login object.
#pragma once

#include <gtest/gtest.h>

#include "core_test_util.h"
#include "platform/text.h"
#include "recording_factory.h"
#include "support/install_paths.h"
#include "test_env.h"
#include "tolvid/platform.h"
#include "tolvid/tolvid.h"

namespace coretest {

class LoginFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    UseStageAsInstallFolder();
    tolvid::SetOwnModulePath(platform::Utf8ToUtf16(vektest::StageDir() + "/libvekexplogin.so"));
    factory_ = &RecordingFactory::Install();
    factory_->Reset();
    login_ = CreateExpLogin();
    ASSERT_NE(login_, nullptr);
  }

  // Runs the messages posted to this thread's windows (tick-now).
  static void PumpPosted() {
    while (VekPumpMessages(0) > 0) {
    }
  }

  RecordingFactory* factory_ = nullptr;
  tolvid::IVekExpLogin* login_ = nullptr;
};

}  // namespace coretest
