// A data folder that refuses writes: mounted read-only, or full (a 64 KiB
// memory file system, which holds the small tables but not the lists). The
// sign-in still succeeds and publishes the catalogue, no partial or
// temporary file is left, and once the folder takes writes again the next
// sign-in fetches exactly the parts whose files are missing and saves them.
//
// The folder is a real tmpfs mount in a mount namespace of this process;
// where mounting is not permitted (and on Windows) the platform's file-write
// fault seam gives the same errno instead (each test prints which mechanism
// ran).
#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_fault.h"
#include "refusing_folder.h"
#include "signin_fixture.h"

namespace faulttest {
namespace {

namespace fs = std::filesystem;

enum class Refusal { kReadOnly, kFull };

std::string g_seam_folder;  // the folder the seam refuses writes in
int g_seam_errno = 0;

// The data files lie directly in the folder; the path compare takes either
// separator where the system does.
int RefuseInFolder(const char* path) {
  return fs::path(path).parent_path() == fs::path(g_seam_folder) ? g_seam_errno : 0;
}

class DataFolderFaultTest : public SignInFixture, public ::testing::WithParamInterface<Refusal> {
 protected:
  void SetUp() override {
    SignInFixture::SetUp();
    folder_ = vektest::TempRoot() + "/data-folder";
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const bool read_only = GetParam() == Refusal::kReadOnly;
    // VEK_FAULT_SEAM_ONLY=1 runs the fallback where mounting works too.
    if (std::getenv("VEK_FAULT_SEAM_ONLY") == nullptr && MountRefusingFolder(folder_, read_only)) {
      mounted_ = true;
    } else {
      g_seam_folder = folder_;
      g_seam_errno = read_only ? EROFS : ENOSPC;
      platform::SetFileWriteFaultForTesting(RefuseInFolder);
    }
    std::printf("[ mechanism ] %s\n", mounted_ ? "tmpfs" : "file-write fault seam");
    RecordProperty("mechanism", mounted_ ? "tmpfs" : "seam");
    const std::u16string folder = platform::Utf8ToUtf16(folder_);
    ASSERT_EQ(login_->SetValue(kKey, 100, reinterpret_cast<intptr_t>(folder.c_str()), 0), 1);
  }

  void TearDown() override {
    platform::SetFileWriteFaultForTesting(nullptr);
    SignInFixture::TearDown();
    if (mounted_) Unmount(folder_);
  }

  // The folder takes writes again (and has room).
  void Restore() {
    if (!mounted_) {
      platform::SetFileWriteFaultForTesting(nullptr);
      return;
    }
    ASSERT_TRUE(RemountWritable(folder_)) << errno;
  }

  std::string folder_;
  bool mounted_ = false;
};

TEST_P(DataFolderFaultTest, SavingFailsCleanlyAndTheMissingPartsAreFetchedAgain) {
  const std::vector<std::string> files = DataFiles();
  for (const std::string& path : files) ASSERT_EQ(fs::path(path).parent_path(), folder_);
  const std::vector<int32_t> catalogue = CatalogueTaskIds();

  const tolvid::SignInResultRecord result = SignIn();
  EXPECT_EQ(result.success, 1);
  EXPECT_EQ(result.error_code, 0);
  EXPECT_EQ(StoredTaskIds(), catalogue);

  // Whatever is in the folder is whole: no temporary file, no partial one.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
    EXPECT_TRUE(IsWholeDataFile(entry.path().string())) << entry.path();
  }
  // The lists never fit, in either case.
  std::vector<std::string> missing;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!fs::exists(files[i])) missing.push_back(kCatalogueParts[i]);
  }
  for (const char* part : {"task-", "privilege-", "message.js"}) {
    EXPECT_NE(std::find(missing.begin(), missing.end(), part), missing.end()) << part;
  }

  // The host keeps running: once the folder takes writes, the next sign-in
  // fetches what is missing and saves every file.
  Restore();
  SignOut();
  ClearRequestLog();
  EXPECT_EQ(SignIn().success, 1);
  EXPECT_EQ(FetchedParts(), missing);
  for (const std::string& path : files) EXPECT_TRUE(IsWholeDataFile(path)) << path;
  EXPECT_EQ(StoredTaskIds(), catalogue);
  EXPECT_TRUE(tolvid::CLoginExpTask::CacheValid());

  SignOut();
  ClearRequestLog();
  EXPECT_EQ(SignIn().success, 1);
  EXPECT_EQ(FetchedParts(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Refusals, DataFolderFaultTest,
                         ::testing::Values(Refusal::kReadOnly, Refusal::kFull),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           return info.param == Refusal::kReadOnly ? "ReadOnly" : "Full";
                         });

}  // namespace
}  // namespace faulttest
