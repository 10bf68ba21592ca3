// The notification window with real client processes: client discovery,
// client requests (and bad ones), broadcasts with dead and stalled clients,
// and the ticks it gives the timer manager.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/notify.h"
#include "core_test_util.h"
#include "instance/vek_exp_login_impl.h"
#include "instance/vek_exp_login_proxy.h"
#include "login_fixture.h"
#include "recording_factory.h"
#include "support/share_data.h"
#include "test_env.h"
#include "tolvid/tolvid.h"

namespace tolvid {
namespace {

using coretest::ChildClient;
using coretest::GotLines;
using coretest::Hex;
using coretest::MadeHandler;

class WindowTest : public coretest::LoginFixture {
 protected:
  void TearDown() override {
    if (login_ != nullptr) login_->Stop(u"pel");
  }

  std::shared_ptr<CVekExpLoginImpl> StartPel() {
    if (login_->Start(u"pel", 0) != 1) return nullptr;
    return FindInstance(u"pel");
  }

  static std::string ClientRecord(VekHwnd window) {
    ClientWindowRequest record{};
    record.size = sizeof(record);
    record.window = window;
    return Hex(&record, sizeof(record));
  }

  static void Broadcast815() {
    MemberChangeRecord record{};
    record.size = sizeof(record);
    record.kind = kChangeVip;
    Notify(u"pel", kNotifyMemberChange, &record, sizeof(record));
  }
};

TEST_F(WindowTest, ClientsAreFoundByClassAndTitleIgnoringCase) {
  auto exact = ChildClient::Window("JxVekExpClient", "JxVekExpClient_pel");
  auto other_case = ChildClient::Window("jxvekexpCLIENT", "JXVEKEXPCLIENT_PEL");
  auto longer = ChildClient::Window("JxVekExpClient", "JxVekExpClient_pelx");
  auto other_product = ChildClient::Window("JxVekExpClient", "JxVekExpClient_tolv");
  auto no_class = ChildClient::Window("JxVekExpClien", "JxVekExpClient_pel");
  ASSERT_TRUE(exact && other_case && longer && other_product && no_class);
  std::shared_ptr<CVekExpLoginImpl> instance = StartPel();
  ASSERT_NE(instance, nullptr);
  std::vector<VekHwnd> clients = instance->window().Clients();
  std::sort(clients.begin(), clients.end());
  std::vector<VekHwnd> expected = {exact->window(), other_case->window()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(clients, expected);
}

TEST_F(WindowTest, ClientListRequests) {
  auto sender = ChildClient::Window("Sender", "sender");
  auto listed = ChildClient::Window("Other", "other");
  ASSERT_TRUE(sender && listed);
  std::shared_ptr<CVekExpLoginImpl> instance = StartPel();
  ASSERT_NE(instance, nullptr);
  const VekHwnd window = instance->window().hwnd();
  const std::string record = ClientRecord(listed->window());

  sender->Send(window, kReqAddClient, record.substr(0, 79 * 2), false);  // 79 bytes
  sender->Send(window, kReqAddClient, ClientRecord(987654321), false);   // not a window
  EXPECT_TRUE(instance->window().Clients().empty());

  // At least the record's 80 bytes; trailing bytes are ignored.
  sender->Send(window, kReqAddClient, record + "ffffffff", false);
  sender->Send(window, kReqAddClient, record, false);
  EXPECT_EQ(instance->window().Clients(), std::vector<VekHwnd>{listed->window()});
  Broadcast815();
  EXPECT_EQ(GotLines(listed->Drain(), kNotifyMemberChange).size(), 1u);

  sender->Send(window, kReqRemoveClient, record.substr(0, 79 * 2), false);
  EXPECT_EQ(instance->window().Clients(), std::vector<VekHwnd>{listed->window()});
  sender->Send(window, kReqRemoveClient, record + "00", false);
  EXPECT_TRUE(instance->window().Clients().empty());

  // A sender that names its own window joins the list whatever it asks.
  sender->Send(window, 4242, "", true);
  EXPECT_EQ(instance->window().Clients(), std::vector<VekHwnd>{sender->window()});
}

// An instance window in a client list would get the broadcasts as requests:
// an echo (813) or a message bridge (816) sent to itself, or between two
// instance windows, would answer itself without end.
TEST_F(WindowTest, InstanceWindowsNeverBecomeClients) {
  auto sender = ChildClient::Window("Sender", "sender");
  ASSERT_TRUE(sender);
  std::shared_ptr<CVekExpLoginImpl> pel = StartPel();
  ASSERT_NE(pel, nullptr);
  ASSERT_EQ(login_->Start(u"ab", 0), 1);
  std::shared_ptr<CVekExpLoginImpl> ab = FindInstance(u"ab");
  ASSERT_NE(ab, nullptr);
  const VekHwnd pel_window = pel->window().hwnd();
  const VekHwnd ab_window = ab->window().hwnd();

  sender->Send(pel_window, kReqAddClient, ClientRecord(pel_window), false);
  sender->Send(pel_window, kReqAddClient, ClientRecord(ab_window), false);
  sender->Send(ab_window, kReqAddClient, ClientRecord(pel_window), false);
  EXPECT_TRUE(pel->window().Clients().empty());
  EXPECT_TRUE(ab->window().Clients().empty());

  for (VekHwnd target : {pel_window, ab_window}) {
    const std::vector<std::string> lines = sender->Send(target, kReqEcho, "", false);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "sent 1 0");
  }
  login_->Stop(u"ab");
}

TEST_F(WindowTest, BroadcastPrunesDeadClientsAndStillReachesTheOthers) {
  // The last client is of the other word size where the system has one.
  auto first = ChildClient::Window("JxVekExpClient", "JxVekExpClient_pel");
  auto doomed = ChildClient::Window("JxVekExpClient", "JxVekExpClient_pel");
  auto last = ChildClient::Window("JxVekExpClient", "JxVekExpClient_pel", {},
                                  coretest::ClientPrograms().back());
  ASSERT_TRUE(first && doomed && last);
  std::shared_ptr<CVekExpLoginImpl> instance = StartPel();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(instance->window().Clients().size(), 3u);
  const VekHwnd dead = doomed->window();
  doomed->Kill();

  Broadcast815();
  EXPECT_EQ(GotLines(first->Drain(), kNotifyMemberChange).size(), 1u);
  EXPECT_EQ(GotLines(last->Drain(), kNotifyMemberChange).size(), 1u);
  const std::vector<VekHwnd> clients = instance->window().Clients();
  EXPECT_EQ(clients.size(), 2u);
  EXPECT_EQ(std::find(clients.begin(), clients.end(), dead), clients.end());
}

TEST_F(WindowTest, StalledClientDelaysABroadcastByAtMostTheSendTimeout) {
  auto stalled = ChildClient::Window("JxVekExpClient", "JxVekExpClient_pel", {"--stall"});
  auto healthy = ChildClient::Window("JxVekExpClient", "JxVekExpClient_pel");
  ASSERT_TRUE(stalled && healthy);
  std::shared_ptr<CVekExpLoginImpl> instance = StartPel();
  ASSERT_NE(instance, nullptr);

  const auto begin = std::chrono::steady_clock::now();
  Broadcast815();
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  EXPECT_EQ(GotLines(healthy->Drain(), kNotifyMemberChange).size(), 1u);
  EXPECT_EQ(instance->window().Clients().size(), 2u);  // slow is not dead
  stalled->Command("release");
}

TEST_F(WindowTest, TickNowRunsTheTimerManagerOnTheWindowThread) {
  auto poster = ChildClient::Window("Poster", "poster");
  ASSERT_TRUE(poster);
  std::shared_ptr<CVekExpLoginImpl> instance = StartPel();
  ASSERT_NE(instance, nullptr);
  instance->timer_manager().AddHandler(0, 0, factory_->NewVipZuan());

  poster->Command("post " + std::to_string(instance->window().hwnd()) + " 1091");
  ASSERT_EQ(poster->NextLine(), "posted 1");
  ASSERT_TRUE(vektest::WaitUntil([&] {
    VekPumpMessages(10);
    return !factory_->runs().empty();
  }));
  EXPECT_EQ(factory_->runs()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(factory_->runs()[0].product_key, u"pel");
  EXPECT_EQ(instance->timer_manager().clock(), 10);
}

// Stop on another thread than the window's leaves the window to close itself
// on its own thread; a WM_DESTROY posted to it meanwhile is not its end.
TEST_F(WindowTest, WindowStoppedFromAnotherThreadClosesOnItsOwnThread) {
  std::shared_ptr<CVekExpLoginImpl> instance = StartPel();
  ASSERT_NE(instance, nullptr);
  const VekHwnd window = instance->window().hwnd();
  std::thread([&] {
    EXPECT_EQ(VekPostMessage(window, VEK_WM_DESTROY, 0, 0), 1);
    login_->Stop(u"pel");
  }).join();
  EXPECT_EQ(VekIsWindow(window), 1);
  PumpPosted();
  EXPECT_EQ(VekIsWindow(window), 0);
}

// Creation, destruction, the member timer's start and stop and the close
// request are the library's own messages: another process posting them
// changes nothing, while another thread of the process still can.
TEST_F(WindowTest, PrivateMessagesAreTakenOnlyFromTheOwnProcess) {
  auto poster = ChildClient::Window("Poster", "poster");
  ASSERT_TRUE(poster);
  std::shared_ptr<CVekExpLoginImpl> instance = StartPel();
  ASSERT_NE(instance, nullptr);
  const VekHwnd window = instance->window().hwnd();
  ASSERT_TRUE(SetIntProperty(u"pel", u"msg_handle", 0));

  const uint32_t kPrivate[] = {VEK_WM_CREATE, VEK_WM_USER + 68, VEK_WM_USER + 70, VEK_WM_DESTROY};
  for (uint32_t message : kPrivate) {
    poster->Command("post " + std::to_string(window) + " " + std::to_string(message));
    const std::optional<std::string> line = poster->NextLine();
    if (message >= VEK_WM_USER) {
      ASSERT_EQ(line, "posted 1") << message;
    } else {
      // Windows refuses posts of its own creation and destruction messages.
      ASSERT_TRUE(line == "posted 1" || line == "posted 0") << message;
    }
  }
  PumpPosted();
  EXPECT_EQ(VekIsWindow(window), 1);
  EXPECT_FALSE(instance->window().timer_running());
  int32_t published = -1;
  GetIntProperty(u"pel", u"msg_handle", &published);
  EXPECT_EQ(published, 0);

  // The process's own threads still start the timer; another process
  // cannot stop it.
  std::thread([&] { EXPECT_EQ(instance->window().StartTimer(), 1); }).join();
  PumpPosted();
  EXPECT_TRUE(instance->window().timer_running());
  poster->Command("post " + std::to_string(window) + " " + std::to_string(VEK_WM_USER + 69));
  ASSERT_EQ(poster->NextLine(), "posted 1");
  PumpPosted();
  EXPECT_TRUE(instance->window().timer_running());
  std::thread([&] { EXPECT_EQ(instance->window().StopTimer(), 1); }).join();
  PumpPosted();
  EXPECT_FALSE(instance->window().timer_running());
}

// A client that answers every echo broadcast with a new echo request from
// inside its window procedure makes each request nest in the one before;
// the window serves kMaxNestedRequests of them and refuses the next, and
// then serves as before.
TEST_F(WindowTest, NestedRequestsAreBounded) {
  auto client = ChildClient::Window("JxVekExpClient", "JxVekExpClient_pel");
  ASSERT_TRUE(client);
  std::shared_ptr<CVekExpLoginImpl> instance = StartPel();
  ASSERT_NE(instance, nullptr);
  const VekHwnd window = instance->window().hwnd();
  client->Command("bounce " + std::to_string(window) + " " + std::to_string(kReqEcho));
  ASSERT_EQ(client->NextLine(), "bouncing");

  std::vector<std::string> lines = client->Send(window, kReqEcho, "", false);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "sent 1 0");
  std::vector<std::string> more = client->Drain();
  lines.insert(lines.end(), more.begin(), more.end());
  EXPECT_EQ(GotLines(lines, kNotifyEcho).size(),
            static_cast<size_t>(CNotifyWnd::kMaxNestedRequests));

  client->Command("bounce 0 0");
  ASSERT_EQ(client->NextLine(), "bouncing");
  lines = client->Send(window, kReqEcho, "", false);
  more = client->Drain();
  lines.insert(lines.end(), more.begin(), more.end());
  EXPECT_EQ(GotLines(lines, kNotifyEcho).size(), 1u);
}

TEST_F(WindowTest, TimerWorkRequests) {
  auto sender = ChildClient::Window("Sender", "sender");
  ASSERT_TRUE(sender);
  std::shared_ptr<CVekExpLoginImpl> instance = StartPel();
  ASSERT_NE(instance, nullptr);
  const VekHwnd window = instance->window().hwnd();

  // 816 with interval 0 is forwarded at once; with 30 at the third tick.
  MessageBridgeRecord bridge{};
  bridge.size = sizeof(bridge);
  bridge.kind = 1500;
  sender->Send(window, kReqMessageBridge, Hex(&bridge, sizeof(bridge)), false);
  PumpPosted();
  ASSERT_EQ(factory_->runs().size(), 1u);
  EXPECT_EQ(factory_->runs()[0].kind, "MsgBridge");
  bridge.interval = 30;
  sender->Send(window, kReqMessageBridge, Hex(&bridge, sizeof(bridge)), false);
  PumpPosted();
  instance->timer_manager().Tick();
  instance->timer_manager().Tick();
  EXPECT_EQ(factory_->runs().size(), 1u);
  instance->timer_manager().Tick();
  EXPECT_EQ(factory_->runs().size(), 2u);

  // 1001: a direct award of the kind and amount, at once.
  DirectAwardRequest direct{sizeof(DirectAwardRequest), 7, 25};
  sender->Send(window, kReqDirectAward, Hex(&direct, sizeof(direct)), false);
  PumpPosted();
  EXPECT_EQ(factory_->made().back().args, (std::vector<int64_t>{0, 25, 7, 1}));
  EXPECT_EQ(factory_->runs().back().kind, "AddExp");

  // 814: the text, registered under id 6.
  const std::u16string text = u"12|30|Well done";
  sender->Send(window, kReqTextAward, Hex(text.c_str(), (text.size() + 1) * 2), false);
  EXPECT_EQ(factory_->made().back().text, text);
  auto ids = instance->timer_manager().RegisteredIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), 6), ids.end());

  // 816 shorter than its 340 bytes is ignored; a longer one is served and
  // its trailing bytes are ignored.
  const size_t made = factory_->made().size();
  bridge.interval = 60;
  bridge.value = 77;
  const std::string hex = Hex(&bridge, sizeof(bridge));
  sender->Send(window, kReqMessageBridge, hex.substr(0, 339 * 2), false);
  EXPECT_EQ(factory_->made().size(), made);
  sender->Send(window, kReqMessageBridge, hex + "a5a5a5a5", false);
  ASSERT_EQ(factory_->made().size(), made + 1);
  EXPECT_EQ(factory_->made().back().args, (std::vector<int64_t>{1500, 60, 77}));
}

TEST_F(WindowTest, BadRequestsAreIgnoredAndTheWindowKeepsServing) {
  auto sender = ChildClient::Window("JxVekExpClient", "JxVekExpClient_pel");
  ASSERT_TRUE(sender);
  std::shared_ptr<CVekExpLoginImpl> instance = StartPel();
  ASSERT_NE(instance, nullptr);
  const VekHwnd window = instance->window().hwnd();

  const uint32_t codes[] = {789, 790, 793,  795,  797, 799,   801,        1813,
                            814, 816, 1001, 8001, 0,   65535, 4294967295u};
  const size_t sizes[] = {0, 1, 3, 15, 79, 81, 259, 339, 341, 771, 30000};
  for (uint32_t code : codes) {
    for (size_t size : sizes) {
      // Bytes without any NUL and handles that are not windows.
      const std::string bytes(size, '\xA5');
      const std::vector<std::string> lines =
          sender->Send(window, code, Hex(bytes.data(), size), true);
      ASSERT_FALSE(lines.empty());
      ASSERT_EQ(lines.back(), "sent 1 0") << code << " " << size;
    }
  }
  EXPECT_EQ(instance->window().Clients(), std::vector<VekHwnd>{sender->window()});
  // A text without NUL is cut to its array (here the 1024-unit text limit).
  for (const MadeHandler& made : factory_->made()) {
    if (made.kind == "AddExpFromText") {
      EXPECT_LE(made.text.size(), 1024u);
    }
  }
  // A code wider than 32 bits is not the request of its low 32 bits.
  std::vector<std::string> lines = sender->Send(window, (uint64_t{1} << 32) + kReqEcho, "", false);
  EXPECT_TRUE(GotLines(lines, kNotifyEcho).empty());
  EXPECT_TRUE(GotLines(sender->Drain(), kNotifyEcho).empty());
  // Still serving: the echo request is answered with a broadcast.
  lines = sender->Send(window, kReqEcho, "", false);
  std::vector<std::string> more = sender->Drain();
  lines.insert(lines.end(), more.begin(), more.end());
  EXPECT_EQ(GotLines(lines, kNotifyEcho).size(), 1u);
}

}  // namespace
}  // namespace tolvid
