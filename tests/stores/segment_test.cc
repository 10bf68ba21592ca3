// Segments written by the stores and read by a separate process through the
// public reader: staged lengths around the cap, puts that do not fit, the
// task, privilege and message layouts and rules, and the mutexes.
#include <gtest/gtest.h>

#include <string>

#include "child_output.h"
#include "platform/named_objects.h"
#include "platform/text.h"
#include "stores/cdn_msg_data_impl.h"
#include "stores/cdn_priv_data_impl.h"
#include "stores/cdn_task_data_impl.h"
#include "stores/proc_share_data.h"
#include "stores/today_priv_status_impl.h"
#include "stores/today_task_status_impl.h"
#include "stores_fixture.h"
#include "tolvid/segment_format.h"

namespace {

using namespace tolvid;
using segment::Catalogue;

class SegmentTest : public ::testing::Test {
 protected:
  void SetUp() override { storestest::PrepareProcess(); }
};

// Runs the reader process and returns its one line; every reader program
// (one of each word size where both run) must see the same.
std::string ReadInChild(const std::string& kind, const std::u16string& mapping,
                        const std::u16string& mutex, int timeout_ms = -1) {
  const std::vector<std::string> args = {kind, platform::Utf16ToUtf8(mapping),
                                         platform::Utf16ToUtf8(mutex), std::to_string(timeout_ms)};
  std::string first;
  for (const std::string& reader : storestest::SegmentReaders()) {
    std::string out = storestest::RunForOutput(reader, args);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (reader == storestest::SegmentReaders().front()) {
      first = out;
    } else {
      EXPECT_EQ(out, first) << reader;
    }
  }
  return first;
}

std::string ReadStore(Catalogue catalogue, const std::u16string& key, int timeout_ms = -1) {
  const char* kind = catalogue == Catalogue::kTask        ? "task"
                     : catalogue == Catalogue::kPrivilege ? "priv"
                                                          : "msg";
  return ReadInChild(kind, segment::MappingName(catalogue, key), segment::MutexName(catalogue, key),
                     timeout_ms);
}

// Staged lengths around the cap: what the other process sees and what is
// logged.
TEST_F(SegmentTest, StagedLengthsAroundTheCapAreCommittedOrCut) {
  struct Case {
    uint32_t staged;
    uint32_t seen;
    bool logged;
  };
  const Case cases[] = {{262132, 262132, false},
                        {262136, 262136, true},
                        {262140, 262136, true},
                        {262144, 262136, true}};
  int expected_logs = 0;
  for (const Case& c : cases) {
    CProcShareData writer;
    ASSERT_EQ(1, writer.Create(u"seg_len", u"seg_len_mutex"));
    // One block of the right size, then integers to the exact length.
    const uint32_t block = c.staged - 4 - 4 * 4;
    std::string bytes(block, 'x');
    ASSERT_EQ(1, writer.PutBlock(bytes.data(), block));
    for (int i = 0; i < 4; ++i) writer.PutInt(i);
    ASSERT_EQ(c.staged, writer.length());
    writer.Commit();
    EXPECT_EQ("ok " + std::to_string(c.seen), ReadInChild("raw", u"seg_len", u"seg_len_mutex"))
        << c.staged;
    expected_logs += c.logged;
    EXPECT_EQ(expected_logs, storestest::CountLog("write shared memory error.")) << c.staged;
  }
  EXPECT_EQ(1, storestest::CountLog("write shared memory error. 262140 262136"));
}

TEST_F(SegmentTest, APutThatDoesNotFitIsSkippedAndLaterSmallerPutsGoIn) {
  CProcShareData writer;
  ASSERT_EQ(1, writer.Create(u"seg_fit", u"seg_fit_mutex"));
  std::string big(262144 - 12, 'y');
  ASSERT_EQ(1, writer.PutBlock(big.data(), static_cast<uint32_t>(big.size())));  // 262136 staged
  EXPECT_EQ(0, writer.PutBlock("abcde", 5));  // needs 12, 8 remain
  EXPECT_EQ(
      1, storestest::CountLog("procsharedata out of memory (max=262144,offset=262136 write=12)"));
  writer.PutIntPair(1, 2);  // exactly 8
  EXPECT_EQ(262144u, writer.length());
  writer.PutInt(3);
  EXPECT_EQ(1, storestest::CountLog("write=4)"));
}

// Each string is its count word, its units, one zero unit and zero padding,
// also where the staging buffer still holds an earlier publish's bytes and
// where the last item ends exactly at the capacity.
TEST_F(SegmentTest, StringItemsAreExactOverEarlierStagingAndAtTheCapacity) {
  CProcShareData writer;
  ASSERT_EQ(1, writer.Reopen(u"seg_str", u"seg_str_mutex"));
  const std::string dirty(64, '\xff');
  ASSERT_EQ(1, writer.PutBlock(dirty.data(), 64));
  writer.Commit();
  ASSERT_EQ(1, writer.Reopen(u"seg_str", u"seg_str_mutex"));
  for (const char16_t* text : {u"", u"a", u"ab", u"abc"}) writer.PutString(text);
  writer.Commit();
  const std::string expected(
      "\x28\0\0\0"
      "\x02\0\0\0\0\0\0\0"
      "\x04\0\0\0a\0\0\0"
      "\x06\0\0\0a\0b\0\0\0\0\0"
      "\x08\0\0\0a\0b\0c\0\0\0",
      44);
  auto seen = platform::FileMapping::Open(u"seg_str", segment::kSegmentSize);
  ASSERT_NE(nullptr, seen);
  EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(seen->data()), 44));

  ASSERT_EQ(1, writer.Reopen(u"seg_str", u"seg_str_mutex"));
  const std::string big(262144 - 12, 'y');
  ASSERT_EQ(1, writer.PutBlock(big.data(), static_cast<uint32_t>(big.size())));
  writer.PutString(u"ab");  // needs 12, 8 remain
  EXPECT_EQ(262136u, writer.length());
  writer.PutString(u"a");  // exactly 8
  EXPECT_EQ(262144u, writer.length());
}

TEST_F(SegmentTest, TaskSegmentCarriesEveryTaskWithoutConditions) {
  CCDNTaskDataImpl* store = CCDNTaskDataMgr::GetInstance().GetData(u"tolv");
  EXPECT_EQ("missing", ReadStore(Catalogue::kTask, u"tolv"));
  store->OpenShareMem();
  EXPECT_EQ("ok 4 0", ReadStore(Catalogue::kTask, u"tolv"));
  store->AddTask(1002, storestest::SampleTask(2));
  store->AddTask(1001, storestest::SampleTask(1));
  store->OpenShareMem();
  const std::string line = ReadStore(Catalogue::kTask, u"tolv");
  // Both tasks in id order, each with its name, rank list and daily limit.
  const std::string tail =
      " 2 1001:\xe4\xbb\xbb\xe5\x8a\xa1 1:3:3 1002:\xe4\xbb\xbb\xe5\x8a\xa1 2:3:3";
  ASSERT_GT(line.size(), tail.size());
  EXPECT_EQ(tail, line.substr(line.size() - tail.size())) << line;
}

TEST_F(SegmentTest, PrivilegeSegmentCarriesOnlyShownPrivileges) {
  CCDNPrivDataImpl* store = CCDNPrivDataMgr::GetInstance().GetData(u"tolv");
  PrivilegeDefinition always;
  always.cnname = u"always";
  PrivilegeDefinition broken_json = always;
  broken_json.cnname = u"broken";
  broken_json.client.conditionsExt = u"{not json";
  PrivilegeDefinition not_object = always;
  not_object.cnname = u"array";
  not_object.client.conditionsExt = u"[1,2]";
  store->AddPriv(1001, always);
  store->AddPriv(1002, broken_json);
  store->AddPriv(1003, not_object);
  store->OpenShareMem();
  const std::string line = ReadStore(Catalogue::kPrivilege, u"tolv");
  EXPECT_NE(line.find(" 2 1001:always 1002:broken"), std::string::npos) << line;
  PrivilegeDefinition kept;
  EXPECT_EQ(1, store->GetPriv(1003, &kept));
}

TEST_F(SegmentTest, PrivilegeMutexIsSharedByEveryKeyTaskMutexIsNot) {
  CCDNPrivDataMgr::GetInstance().GetData(u"tolv")->OpenShareMem();
  CCDNPrivDataMgr::GetInstance().GetData(u"pel")->OpenShareMem();
  CCDNTaskDataMgr::GetInstance().GetData(u"tolv")->OpenShareMem();
  CCDNTaskDataMgr::GetInstance().GetData(u"pel")->OpenShareMem();
  EXPECT_EQ(segment::MutexName(Catalogue::kPrivilege, u"tolv"),
            std::u16string(segment::kPrivMutexPrefix) + segment::kPrivMutexPrefix);
  // Holding the privilege mutex as "tolv"'s reader would blocks "pel"'s
  // readers too; holding "tolv"'s task mutex leaves "pel"'s task segment free.
  {
    auto held = platform::NamedMutex::Open(segment::MutexName(Catalogue::kPrivilege, u"tolv"));
    ASSERT_TRUE(held->Lock(-1));
    EXPECT_EQ("busy", ReadStore(Catalogue::kPrivilege, u"pel", 0));
  }
  EXPECT_EQ("ok 4 0", ReadStore(Catalogue::kPrivilege, u"pel", 0));
  auto task_mutex = platform::NamedMutex::Open(segment::MutexName(Catalogue::kTask, u"tolv"));
  ASSERT_TRUE(task_mutex->Lock(-1));
  EXPECT_EQ("busy", ReadStore(Catalogue::kTask, u"tolv", 0));
  EXPECT_EQ("ok 4 0", ReadStore(Catalogue::kTask, u"pel", 0));
}

TEST_F(SegmentTest, MessagesArePublishedByTheirDailyState) {
  CCDNMsgDataImpl* store = CCDNMsgDataMgr::GetInstance().GetData(u"tolv");
  CTodayTaskStatusImpl* tasks = CTodayTaskStatusMgr::GetInstance().GetData(u"tolv");
  CTodayPrivStatusImpl* privileges = CTodayPrivStatusMgr::GetInstance().GetData(u"tolv");
  TaskStatus visible;
  TaskStatus hidden;
  hidden.hidden = 1;
  tasks->AddTaskStatus(2001, visible);
  tasks->AddTaskStatus(2002, hidden);
  PrivStatus active;
  active.status = 1;
  PrivStatus status2;
  status2.status = 2;
  privileges->AddPrivStatus(3001, active);
  privileges->AddPrivStatus(3002, status2);

  auto message = [](int32_t taskid, int32_t type, int64_t endtime) {
    MessageDefinition m;
    m.taskid = taskid;
    m.type = type;
    m.endtime = endtime;
    return m;
  };
  store->AddMessage(1, message(0, -1, int64_t{1} << 33));  // always
  store->AddMessage(2, message(2001, 0, 5));               // visible task
  store->AddMessage(3, message(2002, 0, 5));               // hidden task
  store->AddMessage(4, message(2003, 0, 5));               // task without status
  store->AddMessage(5, message(3001, -1, 5));              // privilege, status 1
  store->AddMessage(6, message(3002, 7, 5));               // privilege, status 2
  MessageDefinition failing = message(0, -1, 5);
  ConditionRecord no_handler;
  no_handler.type = 4;
  failing.conditionList.push_back(no_handler);
  store->AddMessage(7, failing);
  store->OpenShareMem();
  const std::string line = ReadStore(Catalogue::kMessage, u"tolv");
  // The count is every message held; only 1, 2 and 5 follow.
  const std::string tail = " 7 1:8589934592 2:5 5:5";
  ASSERT_GT(line.size(), tail.size());
  EXPECT_EQ(tail, line.substr(line.size() - tail.size())) << line;
}

}  // namespace
