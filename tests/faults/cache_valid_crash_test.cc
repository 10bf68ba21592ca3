// A host killed after it saved the data files of a sign-in but before it
// marked the cache valid: the files on disk are whole, yet the next sign-in
// must not trust them and fetches the lists again. A host that completed
// leaves files the next sign-in trusts (the control case).
#include <string>
#include <vector>

#include "child_process.h"
#include "signin_fixture.h"

#ifndef VEK_SIGNIN_HOST
#error "VEK_SIGNIN_HOST must be defined"
#endif

namespace faulttest {
namespace {

class CacheValidCrashTest : public SignInFixture {
 protected:
  void SetUp() override {
    SignInFixture::SetUp();
    // The host of this sign-in is the child; this process's instance comes
    // back for the sign-in after it.
    login_->Stop(kKey);
  }
};

TEST_F(CacheValidCrashTest, KilledBeforeTheCacheIsMarkedValidTheNextSignInRefetches) {
  struct Case {
    const char* mode;
    bool killed;
    std::vector<std::string> refetched;  // by the sign-in after the host's
  } cases[] = {
      {"stop-before-cache-valid", true, {"task-", "privilege-", "message.js"}},
      {"complete", false, {}},
  };
  const std::vector<int32_t> catalogue = CatalogueTaskIds();
  const std::vector<std::string> files = DataFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    {
      reltest::ChildProcess host(VEK_SIGNIN_HOST, {c.mode});
      const std::string line = host.ReadLine();
      if (c.killed) {
        ASSERT_EQ(line, "stopped");
        // The lists were saved whole before the host stopped.
        for (size_t i = 2; i < files.size(); ++i) {
          EXPECT_TRUE(IsWholeDataFile(files[i])) << files[i];
        }
        host.Kill();
        EXPECT_TRUE(host.Wait().killed);
        EXPECT_FALSE(tolvid::CLoginExpTask::CacheValid());
      } else {
        EXPECT_EQ(line, "result 1 0");
        EXPECT_EQ(host.Wait().exit_code, 0);
        EXPECT_TRUE(tolvid::CLoginExpTask::CacheValid());
        // Its result reached this process's client window too.
        nettest::Received got;
        ASSERT_TRUE(client_->WaitFor(tolvid::kNotifySignInResult, ++results_, &got));
      }
    }

    ASSERT_EQ(login_->Start(kKey, 0), 1);
    ClearRequestLog();
    const tolvid::SignInResultRecord result = SignIn();
    EXPECT_EQ(result.success, 1);
    EXPECT_EQ(result.error_code, 0);
    std::vector<std::string> lists;
    for (const std::string& part : FetchedParts()) {
      if (part != "level.js" && part != "percent.js") lists.push_back(part);
    }
    EXPECT_EQ(lists, c.refetched);
    EXPECT_EQ(StoredTaskIds(), catalogue);
    EXPECT_TRUE(tolvid::CLoginExpTask::CacheValid());
    for (const std::string& path : files) EXPECT_TRUE(IsWholeDataFile(path)) << path;
    SignOut();
    login_->Stop(kKey);
  }
}

}  // namespace
}  // namespace faulttest
