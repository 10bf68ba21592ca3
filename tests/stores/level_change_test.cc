// The level-change handler through a started instance: a change from a
// non-zero level registers it once on the instance's timer manager, and its
// run republishes the messages and finishes.
#include <gtest/gtest.h>

#include "instance/vek_exp_login_impl.h"
#include "instance/vek_exp_login_proxy.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "stores/cdn_level_data_impl.h"
#include "stores/cdn_msg_data_impl.h"
#include "stores_fixture.h"
#include "support/install_paths.h"
#include "support/share_data.h"
#include "test_env.h"
#include "tolvid/segment_reader.h"
#include "tolvid/tolvid.h"

namespace {

using namespace tolvid;

// Gives each test an instance started under the key "tolv" and stops it afterwards. The install
// folder and module path are set before the instance is created, so that it starts against the
// stage folder.
class LevelChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storestest::PrepareProcess();
    storestest::UseStageAsInstallFolder();
    SetOwnModulePath(platform::Utf8ToUtf16(vektest::StageDir()) + u"/" +
                     platform::ModuleFileName(u"VekExpLogin.dll"));
    login_ = CreateExpLogin();
    ASSERT_NE(nullptr, login_);
    ASSERT_EQ(1, login_->Start(u"tolv", 0));
  }
  void TearDown() override { login_->Stop(u"tolv"); }
  IVekExpLogin* login_ = nullptr;
};

TEST_F(LevelChangeTest, ChangeFromANonZeroLevelSchedulesTheHandlerOnce) {
  std::shared_ptr<CVekExpLoginImpl> instance = FindInstance(u"tolv");
  ASSERT_NE(nullptr, instance);
  CTimerHandlerMgr& timers = instance->timer_manager();
  CCDNLevelDataImpl* levels = CCDNLevelDataMgr::GetInstance().GetData(u"tolv");
  // Level i needs 100 * i experience, so 350 and 399 give level 3, 450 gives 4 and 550 gives 5.
  for (int i = 1; i <= 10; ++i) levels->AddLevel(i, LevelEntry{100 * i, u"", 0});

  // UpdateByExp takes the previous level from this property. Starting at 0 makes the first result
  // an initial value, not a change, so nothing is registered.
  SetIntProperty(u"tolv", u"level", 0);
  EXPECT_EQ(3, levels->UpdateByExp(350));  // first computation: from 0
  EXPECT_EQ(0, timers.HasLevelChange());
  EXPECT_EQ(3, levels->UpdateByExp(399));  // no change
  EXPECT_EQ(0, timers.HasLevelChange());
  EXPECT_EQ(4, levels->UpdateByExp(450));
  EXPECT_EQ(1, timers.HasLevelChange());
  EXPECT_EQ(5, levels->UpdateByExp(550));  // already registered
  // The second change adds no second entry; 7 is the handler's id, used with Fire below.
  EXPECT_EQ(std::vector<int32_t>{7}, timers.RegisteredIds());

  // The run republishes the messages (the segment appears) and finishes.
  std::string data;
  const std::u16string mapping = segment::MappingName(segment::Catalogue::kMessage, u"tolv");
  const std::u16string mutex = segment::MutexName(segment::Catalogue::kMessage, u"tolv");
  // The segment must be missing before the run, or finding it afterwards would not prove that the
  // handler published it.
  EXPECT_EQ(segment::ReadStatus::kMissing, segment::ReadSegment(mapping, mutex, -1, &data));
  CCDNMsgDataMgr::GetInstance().GetData(u"tolv")->AddMessage(1, MessageDefinition{});
  // Fire runs the handler directly, without waiting for its time. Once it has finished, the
  // registration is gone.
  EXPECT_EQ(1, timers.Fire(7));
  EXPECT_EQ(0, timers.HasLevelChange());
  ASSERT_EQ(segment::ReadStatus::kOk, segment::ReadSegment(mapping, mutex, -1, &data));
  int32_t count = 0;
  std::vector<segment::SegmentMessage> messages;
  ASSERT_TRUE(segment::DecodeMessages(data, &count, &messages));
  EXPECT_EQ(1, count);
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ(1, messages[0].id);
}

}  // namespace
