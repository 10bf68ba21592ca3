// A task list as the catalogue reader receives it, into the real store, its
// data file and its segment as another process reads it.
#include <gtest/gtest.h>
#include <json/json.h>

#include "catalogue/catalogue_readers.h"
#include "stores/cdn_task_data_impl.h"
#include "stores_fixture.h"
#include "tolvid/segment_reader.h"

namespace {

using namespace tolvid;

TEST(CatalogueToSegment, TaskListReachesFileAndSegment) {
  storestest::PrepareProcess();
  Json::Value root;
  Json::Reader reader;
  // The reply mixes numeric and string ids, lists 1002 before 1001 and includes 999, which must
  // not reach the segment.
  ASSERT_TRUE(reader.parse(R"({"md5":"Ed1","data":[
      {"taskid":1002,"cnname":"second","exp":7,"exprank":"5,10"},
      {"taskid":"1001","cnname":"first","exp":3,"limitday":2},
      {"taskid":999,"cnname":"too low"}]})",
                           root));
  ASSERT_TRUE(ReadTaskListReply(root, u"tolv"));
  CCDNTaskDataImpl* store = CCDNTaskDataMgr::GetInstance().Find(u"tolv");
  ASSERT_NE(nullptr, store);  // created by the reader's request
  EXPECT_EQ(u"Ed1", store->GetVersion());
  ASSERT_EQ(1, CCDNTaskDataMgr::GetInstance().Save(u"tolv"));
  // Emptying the store first means the tasks checked below must come from the saved file, not from
  // what the reader left in memory.
  store->Clear();
  ASSERT_EQ(1, CCDNTaskDataMgr::GetInstance().Load(u"tolv"));
  // The reply said Ed1, so this checks both that the version survives the file and that it matches
  // regardless of case.
  EXPECT_EQ(1, store->IsCacheCurrent(u"ED1"));
  store->OpenShareMem();

  std::string data;
  ASSERT_EQ(
      segment::ReadStatus::kOk,
      segment::ReadSegment(segment::MappingName(segment::Catalogue::kTask, u"tolv"),
                           segment::MutexName(segment::Catalogue::kTask, u"tolv"), -1, &data));
  int32_t count = 0;
  std::vector<segment::SegmentTask> tasks;
  ASSERT_TRUE(segment::DecodeTasks(data, &count, &tasks));
  // Three entries went in; 999 is dropped, leaving 1001 and 1002.
  ASSERT_EQ(2, count);
  ASSERT_EQ(2u, tasks.size());
  // Tasks come out in ascending id order, not reply order.
  EXPECT_EQ(1001, tasks[0].id);
  EXPECT_EQ(u"first", tasks[0].texts[1]);
  EXPECT_EQ(3, tasks[0].values[0]);
  EXPECT_EQ(2, tasks[0].limitday);
  EXPECT_EQ(1002, tasks[1].id);
  // The exprank text "5,10" arrives split at its comma.
  EXPECT_EQ((std::vector<std::u16string>{u"5", u"10"}), tasks[1].expRankList);
}

}  // namespace
