// The privilege fetch (603) and use (604) flows end to end: requests 795 and
// 797 from a client window, the service's answers and faults, the 796 and
// 798 records, "last_error" and the daily privilege store.
#include "core/status.h"
#include "flow_fixture.h"
#include "flows/get_priv_task.h"
#include "flows/use_priv_task.h"

namespace flowtest {
namespace {

using tolvid::kNotifyPrivilegeFetch;
using tolvid::kNotifyPrivilegeUse;
using tolvid::PrivilegeResultRecord;

// Adds direct access to the fetch flow, which runs on the test's own thread, and readers for the
// records the client window receives. The store is seeded with a privilege record first, then a
// fetch or use is started, and the result is checked in the client's record, the "last_error"
// property, the daily store and the service's own state.
class PrivilegeFlow : public FlowFixture {
 protected:
  // The tests need the concrete type for pending_count; the cast gives null when the manager's
  // task is of another class.
  tolvid::CGetPrivTask* Flow() {
    return dynamic_cast<tolvid::CGetPrivTask*>(
        tolvid::GetTaskMgr()->GetTask(u"tolv", tolvid::kTaskGetPriv));
  }
  // The argument of Start is the address of the id, not the id itself. It points at this call's
  // parameter, so it is valid only until Start returns.
  int32_t Get(int32_t id) { return Flow()->Start(u"tolv", reinterpret_cast<intptr_t>(&id)); }

  // The count is cumulative for each code over the whole test: a second fetch waits for count 2,
  // not 1. EXPECT is used because gtest's ASSERT macros cannot return a value, so a missed record
  // yields whatever Received holds after the failure is noted.
  PrivilegeResultRecord Await(uint32_t code, size_t count) {
    Received got;
    EXPECT_TRUE(client_->WaitFor(code, count, &got)) << code << " " << count;
    EXPECT_EQ(got.bytes.size(), sizeof(PrivilegeResultRecord));
    return got.As<PrivilegeResultRecord>();
  }

  tolvid::PrivStatus Status(int32_t id) {
    tolvid::PrivStatus status;
    EXPECT_EQ(privileges_->GetPrivStatus(id, &status), 1) << id;
    return status;
  }
};

TEST_F(PrivilegeFlow, GetAndUseFromAClientWindow) {
  privileges_->AddPrivStatus(5001, tolvid::PrivStatus{});
  tolvid::GetPrivilegeRequest get{sizeof(tolvid::GetPrivilegeRequest), 5001, 0, 0};
  ASSERT_TRUE(SendFromClient(tolvid::kReqGetPrivilege, get));
  const PrivilegeResultRecord got = Await(kNotifyPrivilegeFetch, 1);
  EXPECT_EQ(got.size, 208);
  EXPECT_EQ(got.privilege_id, 5001);
  EXPECT_EQ(got.result, 1);
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(std::u16string(got.product_key), u"tolv");
  EXPECT_EQ(got.account_id[0], u'\0');
  EXPECT_EQ(Int(u"last_error"), 0);
  EXPECT_EQ(privileges_->IsGot(5001), 1);
  // The service's side is checked as well as the local store, since the two are kept separately.
  EXPECT_EQ(State()["privileges"]["5001"]["getstate"].asInt(), 1);

  tolvid::UsePrivilegeRequest use{sizeof(tolvid::UsePrivilegeRequest), 5001, 1, 0};
  ASSERT_TRUE(SendFromClient(tolvid::kReqUsePrivilege, use));
  const PrivilegeResultRecord used = Await(kNotifyPrivilegeUse, 1);
  EXPECT_EQ(used.size, 208);
  EXPECT_EQ(used.privilege_id, 5001);
  EXPECT_EQ(used.result, 1);
  EXPECT_EQ(used.code, 0);
  EXPECT_EQ(std::u16string(used.product_key), u"tolv");
  const std::vector<Json::Value> calls = Requests("Privilege.setUserPrivilegeState");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(Param(calls[0], "pid"), "5001");
  EXPECT_EQ(Param(calls[0], "state"), "1");
  EXPECT_EQ(State()["privileges"]["5001"]["usestate"].asInt(), 1);
}

TEST_F(PrivilegeFlow, AlreadyObtainedAnswerIsASuccessWithItsCode) {
  privileges_->AddPrivStatus(5005, tolvid::PrivStatus{});
  ASSERT_EQ(Get(5005), 0);
  EXPECT_EQ(Await(kNotifyPrivilegeFetch, 1).result, 1);
  tolvid::PrivStatus cleared;
  // Only the local store forgets the privilege; the service keeps its grant, so the second fetch
  // goes out and is answered with 3004.
  privileges_->Clear();
  privileges_->AddPrivStatus(5005, cleared);
  ASSERT_EQ(Get(5005), 0);  // the service holds it already: 3004
  const PrivilegeResultRecord again = Await(kNotifyPrivilegeFetch, 2);
  EXPECT_EQ(again.result, 1);
  EXPECT_EQ(again.code, 3004);
  EXPECT_EQ(again.privilege_id, 5005);
  EXPECT_EQ(Int(u"last_error"), 0);
  EXPECT_EQ(Status(5005).getstate, 1);
}

TEST_F(PrivilegeFlow, ServiceCodesAreClassifiedAsTheTableSays) {
  struct Case {
    int code;
    int result;
    int status;  // the store's status afterwards (1 as seeded)
    int getstate;
  };
  // In the first row the code is a failure that moves the store's status from 1 to 2. 3004 is the
  // one success and sets getstate; 3008 and 4444 fail but leave the seeded record as it was.
  const Case cases[] = {
      {3001, 0, 2, 0}, {3002, 0, 2, 0}, {3007, 0, 2, 0},
      {3004, 1, 1, 1}, {3008, 0, 1, 0}, {4444, 0, 1, 0},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    // Each case has an id of its own, 6000 to 6005, so a record changed by one case cannot affect
    // the next.
    const int32_t id = 6000 + static_cast<int32_t>(n);
    tolvid::PrivStatus seeded;
    seeded.status = 1;
    privileges_->AddPrivStatus(id, seeded);
    // Fail arms a single call by default, which this case's fetch uses up.
    ASSERT_TRUE(Fail("Privilege.addUserPrivilege", "errno", c.code));
    ASSERT_EQ(Get(id), 0);
    // The increment comes after the id was derived from n, so case 0 uses id 6000 and waits for
    // record 1.
    const PrivilegeResultRecord record = Await(kNotifyPrivilegeFetch, ++n);
    EXPECT_EQ(record.privilege_id, id) << c.code;
    EXPECT_EQ(record.result, c.result) << c.code;
    EXPECT_EQ(record.code, c.code) << c.code;
    EXPECT_EQ(std::u16string(record.product_key), u"tolv");
    // Failures are stored with the offset 3000000, so 3001 becomes 3003001, while the record
    // carries the bare code. 3004 counts as success and leaves 0.
    EXPECT_EQ(Int(u"last_error"), c.result == 1 ? 0 : c.code + 3000000) << c.code;
    EXPECT_EQ(Status(id).status, c.status) << c.code;
    EXPECT_EQ(Status(id).getstate, c.getstate) << c.code;
  }
}

TEST_F(PrivilegeFlow, TransportFailuresReachTheClientsWithTheTransportCode) {
  privileges_->AddPrivStatus(5001, tolvid::PrivStatus{});
  // Both endpoint forms drop the connection (a dropped reused connection
  // may be retried once by the transport); the rules left are cleared.
  ASSERT_TRUE(Fail("Privilege.addUserPrivilege", "close", 0, 4));
  ASSERT_EQ(Get(5001), 0);
  const PrivilegeResultRecord got = Await(kNotifyPrivilegeFetch, 1);
  EXPECT_EQ(got.result, 0);
  // The value of the transport code is left open; only its being non-zero and its offset in
  // "last_error" are fixed.
  EXPECT_NE(got.code, 0);
  EXPECT_EQ(Int(u"last_error"), got.code + 3000000);
  EXPECT_EQ(privileges_->IsGot(5001), 0);
  ASSERT_TRUE(Control("clear-faults"));

  ASSERT_EQ(Get(5001), 0);
  // The failed fetch was also reported, so the successful one is the second record.
  EXPECT_EQ(Await(kNotifyPrivilegeFetch, 2).result, 1);
  ASSERT_TRUE(Fail("Privilege.setUserPrivilegeState", "close", 0, 4));
  tolvid::UsePrivilegeRequest use{sizeof(tolvid::UsePrivilegeRequest), 5001, 1, 0};
  ASSERT_TRUE(SendFromClient(tolvid::kReqUsePrivilege, use));
  const PrivilegeResultRecord used = Await(kNotifyPrivilegeUse, 1);
  EXPECT_EQ(used.result, 0);
  // Both flows report the same bare code for a dropped connection.
  EXPECT_EQ(used.code, got.code);
  EXPECT_EQ(used.privilege_id, 5001);
}

TEST_F(PrivilegeFlow, RequestsWhileOneIsOutRunOnceEachInAscendingOrder) {
  // Every call is held, so the next three requests find the first one still
  // out; the service applies a delay as a request arrives, so it is never
  // lifted while the first request may still be on its way.
  ASSERT_TRUE(Delay("Privilege.addUserPrivilege", 1000));
  ASSERT_EQ(Get(5013), 0);
  ASSERT_EQ(Get(5009), 0);
  ASSERT_EQ(Get(5005), 0);
  ASSERT_EQ(Get(5009), 0);
  // 5013 is out and does not count as pending. 5009 and 5005 wait, and the repeated 5009 merges
  // with the one already waiting, which makes 2.
  EXPECT_EQ(Flow()->pending_count(), 2u);
  std::vector<int32_t> reported;
  for (size_t n = 1; n <= 3; ++n) reported.push_back(Await(kNotifyPrivilegeFetch, n).privilege_id);
  // 5013 was already out and ends first; the waiting ids then follow in ascending order, not in
  // the order they were asked for.
  EXPECT_EQ(reported, (std::vector<int32_t>{5013, 5005, 5009}));
  std::vector<std::string> sent;
  for (const Json::Value& call : Requests("Privilege.addUserPrivilege")) {
    sent.push_back(Param(call, "pid"));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"5013", "5005", "5009"}));
}

TEST_F(PrivilegeFlow, StartsAreRefusedBelowTheFirstPrivilegeIdAndWithoutArguments) {
  EXPECT_EQ(Get(999), tolvid::kEFail);
  EXPECT_EQ(Flow()->Start(u"tolv", 0), tolvid::kEFail);
  tolvid::IJXTask* use = tolvid::GetTaskMgr()->GetTask(u"tolv", tolvid::kTaskUsePriv);
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(use->Start(u"tolv", 0), tolvid::kEFail);
  // 1000 is the lowest accepted id, so 999 and 1000 together pin the boundary.
  ASSERT_EQ(Get(1000), 0);
  const PrivilegeResultRecord record = Await(kNotifyPrivilegeFetch, 1);
  EXPECT_EQ(record.privilege_id, 1000);
  EXPECT_EQ(record.code, 3001);  // not in the catalogue
  const std::vector<Json::Value> calls = Requests("Privilege.addUserPrivilege");
  // A single logged call shows that the refused starts never reached the service.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(Param(calls[0], "pid"), "1000");
  EXPECT_TRUE(Requests("Privilege.setUserPrivilegeState").empty());
}

}  // namespace
}  // namespace flowtest
