// The runtime folder removed under a running host (a session clean-up, a
// user's rm -r): the next publish makes the segments again where readers
// look for them, and the host neither crashes nor hangs.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "signin_fixture.h"
#include "support/share_data.h"
#include "tolvid/segment_format.h"
#include "tolvid/segment_reader.h"

namespace faulttest {
namespace {

namespace fs = std::filesystem;
using tolvid::segment::Catalogue;

// The task ids a reader finds in the published task segment (none when it
// cannot be read).
std::vector<int32_t> PublishedTaskIds() {
  using namespace tolvid::segment;
  std::string data;
  if (ReadSegment(MappingName(Catalogue::kTask, kKey), MutexName(Catalogue::kTask, kKey), 5000,
                  &data) != ReadStatus::kOk) {
    return {};
  }
  int32_t count = 0;
  std::vector<SegmentTask> tasks;
  if (!DecodeTasks(data, &count, &tasks)) return {};
  std::vector<int32_t> ids;
  for (const SegmentTask& task : tasks) ids.push_back(task.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool SegmentReadable(Catalogue catalogue) {
  using namespace tolvid::segment;
  std::string data;
  return ReadSegment(MappingName(catalogue, kKey), MutexName(catalogue, kKey), 5000, &data) ==
         ReadStatus::kOk;
}

class RuntimeFolderRemovedTest : public SignInFixture {};

TEST_F(RuntimeFolderRemovedTest, NextPublishMakesTheSegmentsAgain) {
  const std::vector<int32_t> catalogue = CatalogueTaskIds();
  ASSERT_EQ(SignIn().success, 1);
  ASSERT_EQ(PublishedTaskIds(), catalogue);

  const std::string runtime = std::getenv("VEK_RUNTIME_DIR");
  fs::remove_all(runtime);
  ASSERT_FALSE(fs::exists(runtime));
  EXPECT_EQ(PublishedTaskIds(), std::vector<int32_t>{});

  // A client that starts now makes its window in the folder made again.
  client_ = std::make_unique<nettest::ClientWindow>();
  ASSERT_TRUE(client_->ok());
  results_ = 0;
  SignOut();
  const tolvid::SignInResultRecord result = SignIn();
  EXPECT_EQ(result.success, 1);
  EXPECT_EQ(result.error_code, 0);
  EXPECT_EQ(PublishedTaskIds(), catalogue);
  EXPECT_TRUE(SegmentReadable(Catalogue::kPrivilege));
  EXPECT_TRUE(SegmentReadable(Catalogue::kMessage));
  // A client's request to the instance's window, whose socket went with the
  // folder, ends within its timeout instead of hanging either side.
  int32_t hwnd = 0;
  ASSERT_TRUE(tolvid::GetIntProperty(kKey, u"msg_handle", &hwnd));
  std::atomic<int> sent{-1};
  std::thread sender([&] {
    sent.store(VekSendCopyData(static_cast<VekHwnd>(hwnd), client_->hwnd(), tolvid::kReqEcho,
                               nullptr, 0, 2000, nullptr));
  });
  EXPECT_TRUE(vektest::WaitUntil(
      [&] {
        VekPumpMessages(5);
        return sent.load() >= 0;
      },
      std::chrono::seconds(10)));
  sender.join();
  EXPECT_EQ((fs::status(runtime).permissions() & fs::perms::all), fs::perms::owner_all);
}

}  // namespace
}  // namespace faulttest
