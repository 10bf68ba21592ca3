// VekNetUL.so loaded as the library loads it, against real loopback servers.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "event_recorder.h"
#include "modules/netul/netul_errors.h"
#include "netul_module.h"
#include "raw_http_server.h"
#include "stalling_resolver.h"
#include "test_env.h"

namespace vektest {
namespace {

using netul::IHttpRequest;
using netul::kHttpEventFailed;
using netul::kHttpEventFinished;

// The sizes in the reply limit test are derived from this constant, so they follow the module if
// its limit changes.
constexpr uint32_t kLimit = netul::kMaxReplyBytes;

// Widens each byte to one UTF-16 unit, which is correct for ASCII only; the URLs built here are
// ASCII.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A reply that sends `bytes` and then goes quiet, which keeps the request in flight until a
// timeout, a cancel or the shutdown ends it.
ServerReply Stall(const std::string& bytes = "") {
  ServerReply reply;
  reply.bytes = bytes;
  reply.stall = true;
  return reply;
}

// Sends `bytes` exactly as given, which allows malformed or cut-off replies. `close` decides
// whether the server ends the connection afterwards.
ServerReply Raw(const std::string& bytes, bool close) {
  ServerReply reply;
  reply.bytes = bytes;
  reply.close = close;
  return reply;
}

// Sends the body in pieces of 1 MiB, each preceded by its length in hexadecimal. A body of 16 MiB
// plus one byte becomes sixteen chunks marked "100000" and one marked "1", and then the zero chunk
// that ends the reply. No total is announced anywhere.
std::string Chunked(const std::string& body) {
  constexpr size_t kChunk = 1 << 20;
  std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  char size[32];
  for (size_t at = 0; at < body.size(); at += kChunk) {
    size_t n = std::min(kChunk, body.size() - at);
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    out += size;
    out.append(body, at, n);
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

std::string Gzip(const std::string& text) {
  z_stream zs{};
  // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer in place of its
  // own.
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, text.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // One call is enough, because the output buffer was sized with deflateBound for the whole input.
  // The buffer is then cut to the bytes really written.
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Every test loads the module afresh and opens its own network, so connections and handles never
// pass from one test to another. Tests that count events call Uninit themselves before counting;
// the call in TearDown then does nothing.
class NetulTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = std::make_unique<NetulModule>(StageDir() + "/VekNetUL.so");
    // The exports are checked before the first call through them. A failed ASSERT in SetUp keeps
    // the test body from running, but TearDown still runs.
    ASSERT_TRUE(module_->ok()) << module_->error();
    network_ = module_->http_init();
    ASSERT_NE(network_, nullptr);
  }

  void TearDown() override { Uninit(); }

  // HttpUninit: afterwards the network thread has been joined, so every
  // event that will ever arrive has arrived.
  void Uninit() {
    if (network_ != nullptr) module_->http_uninit(network_);
    // Cleared so that a second call, usually the one from TearDown, does not shut the same network
    // down twice.
    network_ = nullptr;
  }

  // A request as the library makes it: callback set, no content encoding.
  IHttpRequest* NewRequest(EventRecorder& recorder, int timeout_s = 15) {
    // The request starts with one reference, and by default the recorder gives it up inside
    // OnEvent. After a successful Send the test may therefore no longer own the object, unless it
    // switched `release` off. A timeout of 0 means no limit.
    IHttpRequest* request = network_->CreateRequest();
    EXPECT_NE(request, nullptr);
    request->SetCallback(&recorder);
    EXPECT_EQ(request->SetOption("ungzip", 0), 1);
    EXPECT_EQ(request->SetOption("gzip", 0), 1);
    EXPECT_EQ(request->SetOption("timeout", timeout_s), 1);
    return request;
  }

  // Sends a GET of `url` and waits for its event.
  SeenEvent Fetch(const std::u16string& url, int timeout_s = 15) {
    EventRecorder& recorder = Recorder();
    IHttpRequest* request = NewRequest(recorder, timeout_s);
    // Taken before Send, because the event can arrive and release the request before Send has even
    // returned.
    uint32_t id = request->GetId();
    EXPECT_EQ(request->Send(0, url.c_str()), 1);
    EXPECT_TRUE(recorder.WaitFor(1));
    std::vector<SeenEvent> events = recorder.EventsOf(id);
    // With no event the result is an empty record whose kind is 0, and the caller's own checks
    // fail on it without reading past the end of the list.
    return events.empty() ? SeenEvent{} : events.front();
  }

  // A recorder that lives until after HttpUninit, so no event can reach it
  // once it is gone.
  EventRecorder& Recorder() { return *recorders_.emplace_back(std::make_unique<EventRecorder>()); }

  // Members are destroyed in reverse order, so the recorders go first and the library is unloaded
  // last. By then TearDown has ended the network thread, so nothing calls into either.
  std::unique_ptr<NetulModule> module_;
  netul::IHttpNetwork* network_ = nullptr;
  std::vector<std::unique_ptr<EventRecorder>> recorders_;
};

// Every id in `ids` got exactly one event, and nothing else arrived.
void ExpectOneEventEach(const EventRecorder& recorder, const std::vector<uint32_t>& ids) {
  // Meaningful only after Uninit, or for events known to be complete: a duplicate that arrives
  // later would otherwise be missed. The total is compared too, which catches events with an id
  // not in the list.
  for (uint32_t id : ids) EXPECT_EQ(recorder.EventsOf(id).size(), 1u) << "request " << id;
  EXPECT_EQ(recorder.Events().size(), ids.size());
}

TEST_F(NetulTest, GetAndPostRoundTripWithHeadersAndFields) {
  RawHttpServer server([](const ReceivedRequest& r) {
    return ServerReply::Http(200, "{\"method\":\"" + r.method + "\"}");
  });
  EventRecorder& recorder = Recorder();
  IHttpRequest* get = NewRequest(recorder);
  EXPECT_EQ(get->AddHeader(u"Cookie", u"q=1; t=2"), 1);
  // A header with an empty value must still be sent. libcurl reads "Name:" with nothing after it
  // as a request to leave the header out, so this case needs its own treatment in the module.
  EXPECT_EQ(get->AddHeader(u"X-Empty", u""), 1);
  EXPECT_EQ(get->AddHeader(u"X-Dropped", u"gone"), 1);
  // Drops all three headers. Two are added again, and the server must then see those two but not
  // X-Dropped.
  get->ClearHeaders();
  EXPECT_EQ(get->AddHeader(u"Cookie", u"q=1; t=2"), 1);
  EXPECT_EQ(get->AddHeader(u"X-Empty", u""), 1);
  IHttpRequest* post = NewRequest(recorder);
  EXPECT_EQ(post->AddPostField(u"dropped", u"x"), 1);
  post->ClearPostFields();
  EXPECT_EQ(post->AddPostField(u"name", u"a b&c=d+e"), 1);
  // The last character takes two UTF-16 units. It has to be joined into one code point before the
  // conversion, giving the four bytes F0 9F 98 80 in the expected body.
  EXPECT_EQ(post->AddPostField(u"u", u"\u4e2d\u6587\U0001F600"), 1);
  EXPECT_EQ(post->AddPostField(u"empty", u""), 1);
  const std::vector<uint32_t> ids = {get->GetId(), post->GetId()};
  EXPECT_NE(ids[0], 0u);
  EXPECT_NE(ids[1], 0u);
  EXPECT_NE(ids[0], ids[1]);

  ASSERT_EQ(get->Send(0, server.Url("/svc?method=Exp.get&v=%E4%B8%AD").c_str()), 1);
  ASSERT_EQ(post->Send(1, server.Url("/form").c_str()), 1);
  ASSERT_TRUE(recorder.WaitFor(2));
  Uninit();
  ExpectOneEventEach(recorder, ids);

  SeenEvent got = recorder.EventsOf(ids[0]).at(0);
  EXPECT_EQ(got.size, 32);
  EXPECT_EQ(got.kind, kHttpEventFinished);
  EXPECT_EQ(got.http_status, 200);
  EXPECT_EQ(got.body, "{\"method\":\"GET\"}");
  EXPECT_EQ(recorder.EventsOf(ids[1]).at(0).body, "{\"method\":\"POST\"}");

  std::vector<ReceivedRequest> seen = server.Requests();
  ASSERT_EQ(seen.size(), 2u);
  // Both requests are in flight together and may reach the server in either order, so they are
  // told apart by method.
  const ReceivedRequest& g = seen[0].method == "GET" ? seen[0] : seen[1];
  const ReceivedRequest& p = seen[0].method == "GET" ? seen[1] : seen[0];
  EXPECT_EQ(g.target, "/svc?method=Exp.get&v=%E4%B8%AD");
  EXPECT_EQ(g.Header("Cookie"), "q=1; t=2");
  EXPECT_TRUE(g.HasHeader("X-Empty"));
  EXPECT_FALSE(g.HasHeader("X-Dropped"));
  EXPECT_FALSE(g.HasHeader("Accept-Encoding"));
  EXPECT_EQ(p.method, "POST");
  EXPECT_EQ(p.target, "/form");
  // A space is sent as %20 and a real plus sign as %2B, so a decoder that turns "+" into a space
  // cannot confuse the two. Fields keep the order in which they were added, and an empty value
  // keeps its "=".
  EXPECT_EQ(p.body, "name=a%20b%26c%3Dd%2Be&u=%E4%B8%AD%E6%96%87%F0%9F%98%80&empty=");
  EXPECT_EQ(p.Header("Content-Type"), "application/x-www-form-urlencoded");
  // libcurl can add "Expect: 100-continue" to a POST by itself, which makes it wait for an interim
  // answer before it sends the body.
  EXPECT_FALSE(p.HasHeader("Expect"));
  EXPECT_FALSE(p.HasHeader("Accept-Encoding"));
}

TEST_F(NetulTest, RefusesUnsafeHeadersBadSendsAndLateChanges) {
  RawHttpServer server([](const ReceivedRequest&) { return ServerReply::Http(200, "ok"); });
  EventRecorder& recorder = Recorder();
  IHttpRequest* request = NewRequest(recorder);
  struct HeaderCase {
    const char16_t* name;
    const char16_t* value;
  };
  // Names must not be empty or contain a space or a colon, and values must not contain control
  // characters. A CR or LF in a value would start a header line of its own, as "Injected: 1" tries
  // to do.
  const HeaderCase refused[] = {
      {u"", u"v"},
      {u"Bad Name", u"v"},
      {u"Bad:Name", u"v"},
      {u"X-A", u"a\r\nInjected: 1"},
      {u"X-B", u"a\nInjected: 1"},
      {u"X-C", u"a\rb"},
      {u"X-D", u"a\x01"},
      {nullptr, u"v"},
      {u"X-E", nullptr},
  };
  for (const HeaderCase& c : refused) {
    // Each unit is narrowed to a char only for the failure message, with a separate text for the
    // null value.
    EXPECT_EQ(request->AddHeader(c.name, c.value), 0)
        << (c.value ? std::string(c.value, c.value + std::char_traits<char16_t>::length(c.value))
                    : "(null)");
  }
  EXPECT_EQ(request->AddPostField(u"", u"v"), 0);
  // A null value is refused although an empty one is accepted.
  EXPECT_EQ(request->AddPostField(u"n", nullptr), 0);
  EXPECT_EQ(request->SetOption("timeout", -1), 0);
  EXPECT_EQ(request->SetOption("no_such_option", 1), 0);
  EXPECT_EQ(request->SetOption(nullptr, 1), 0);

  // Only methods 0 (GET) and 1 (POST) exist. A refused Send reports through its return value alone
  // and causes no event, and the request can still be changed and sent afterwards.
  EXPECT_EQ(request->Send(2, server.Url("/").c_str()), 0);
  EXPECT_EQ(request->Send(0, nullptr), 0);
  EXPECT_EQ(request->Send(0, u""), 0);
  EXPECT_EQ(request->Send(0, u"ftp://127.0.0.1/file"), 0);
  EXPECT_EQ(request->Send(0, u"file:///etc/passwd"), 0);
  EXPECT_EQ(request->Cancel(), 0);  // never accepted

  EXPECT_EQ(request->AddHeader(u"X-Ok", u"fine"), 1);
  uint32_t id = request->GetId();
  ASSERT_EQ(request->Send(0, server.Url("/once").c_str()), 1);
  // Frozen once accepted: a second send and every change are refused.
  EXPECT_EQ(request->Send(0, server.Url("/twice").c_str()), 0);
  EXPECT_EQ(request->AddHeader(u"X-Late", u"v"), 0);
  EXPECT_EQ(request->AddPostField(u"late", u"v"), 0);
  EXPECT_EQ(request->SetOption("timeout", 1), 0);
  ASSERT_TRUE(recorder.WaitFor(1));
  Uninit();
  ExpectOneEventEach(recorder, {id});

  std::vector<ReceivedRequest> seen = server.Requests();
  // One request at the server shows that the refused sends produced no traffic at all.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/once");
  EXPECT_EQ(seen[0].Header("X-Ok"), "fine");
  EXPECT_FALSE(seen[0].HasHeader("Injected"));
  EXPECT_FALSE(seen[0].HasHeader("X-Late"));
}

TEST_F(NetulTest, StalledServerTimesOutWithOneFailure) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"no reply at all", ""},
      {"headers then half a body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"errno\":"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server([&](const ReceivedRequest&) { return Stall(c.bytes); });
    // The limit covers the whole transfer, so receiving some bytes at the start does not keep the
    // request alive.
    SeenEvent event = Fetch(server.Url("/slow"), /*timeout_s=*/1);
    EXPECT_EQ(event.kind, kHttpEventFailed);
    EXPECT_EQ(event.code, CURLE_OPERATION_TIMEDOUT);
  }
}

// A lookup that never answers holds up nothing: other requests go through,
// its own timeout fires, a cancel ends it, and HttpUninit returns while
// lookups still block.
TEST_F(NetulTest, StalledNameLookupHoldsUpNoOtherWorkNorTheUnload) {
  RawHttpServer server([](const ReceivedRequest& r) { return ServerReply::Http(200, r.target); });
  // The name is what stalls, while the port belongs to the real server. A request that got past
  // its lookup could therefore show up there, and the count at the end would reveal it.
  const std::string stalled_base =
      std::string("http://") + kStallingHost + ":" + std::to_string(server.port());
  StallingResolver::Arm();
  // Whatever fails below, the lookups end before the network is torn down.
  struct ReleaseAtExit {
    ~ReleaseAtExit() { StallingResolver::Release(std::chrono::seconds(30)); }
  } release_at_exit;
  // All three stalled requests report to this recorder, so the counts build up: the timeout is the
  // first event, the cancel the second and the shutdown the third.
  EventRecorder& stalled = Recorder();
  IHttpRequest* timed = NewRequest(stalled, /*timeout_s=*/1);
  const uint32_t timed_id = timed->GetId();
  ASSERT_EQ(timed->Send(0, Wide(stalled_base + "/timed").c_str()), 1);
  IHttpRequest* untimed = NewRequest(stalled, /*timeout_s=*/0);
  const uint32_t untimed_id = untimed->GetId();
  ASSERT_EQ(untimed->Send(0, Wide(stalled_base + "/untimed").c_str()), 1);
  // Both lookups must be blocked before the next fetch starts, or that fetch would prove nothing
  // about running beside them.
  ASSERT_TRUE(StallingResolver::WaitForStalled(2, std::chrono::seconds(20)));

  EXPECT_EQ(Fetch(server.Url("/meanwhile")).kind, kHttpEventFinished);
  ASSERT_TRUE(stalled.WaitFor(1));
  ASSERT_EQ(stalled.EventsOf(timed_id).size(), 1u);
  EXPECT_EQ(stalled.EventsOf(timed_id)[0].code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(Fetch(server.Url("/after-the-timeout")).kind, kHttpEventFinished);

  IHttpRequest* cancelled = NewRequest(stalled, /*timeout_s=*/0);
  const uint32_t cancelled_id = cancelled->GetId();
  ASSERT_EQ(cancelled->Send(0, Wide(stalled_base + "/cancelled").c_str()), 1);
  // The count includes the lookups of the two earlier requests, so 3 means that this one has
  // started too and the cancel meets a blocked lookup.
  ASSERT_TRUE(StallingResolver::WaitForStalled(3, std::chrono::seconds(20)));
  // This request has no timeout, so only the cancel can end it.
  EXPECT_EQ(cancelled->Cancel(), 1);
  ASSERT_TRUE(stalled.WaitFor(2));
  ASSERT_EQ(stalled.EventsOf(cancelled_id).size(), 1u);
  EXPECT_EQ(stalled.EventsOf(cancelled_id)[0].code, netul::kNetErrCancelled);

  // The watchdog is generous: an unload that waits for the lookup never
  // returns before the lookup is released below.
  std::future<void> unloaded = std::async(std::launch::async, [this] { Uninit(); });
  const bool bounded = unloaded.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(bounded) << "HttpUninit waited for a name lookup";
  // Released after the result was noted. Even when the shutdown did wait for the lookup it can now
  // finish, and the wait below returns.
  EXPECT_TRUE(StallingResolver::Release(std::chrono::seconds(30)));
  unloaded.wait();
  ASSERT_EQ(stalled.EventsOf(untimed_id).size(), 1u);
  EXPECT_EQ(stalled.EventsOf(untimed_id)[0].code, netul::kNetErrShutdown);
  // Only the two fetches to the real address arrived; none of the three stalled requests did.
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(NetulTest, SequentialRequestsReuseOneConnection) {
  RawHttpServer server([](const ReceivedRequest& r) { return ServerReply::Http(200, r.target); });
  for (int i = 0; i < 3; ++i) {
    // Fetch returns after the event, so the connection is idle again by the time the next request
    // needs one. Requests sent side by side could open several.
    SeenEvent event = Fetch(server.Url("/n" + std::to_string(i)));
    EXPECT_EQ(event.kind, kHttpEventFinished);
    EXPECT_EQ(event.body, "/n" + std::to_string(i));
  }
  EXPECT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(server.Connections(), 1);
}

TEST_F(NetulTest, AReusedHandleCarriesNothingOverFromTheRequestBefore) {
  RawHttpServer server([](const ReceivedRequest& r) { return ServerReply::Http(200, r.method); });
  // Sent one after the other, so each takes the handle the one before left.
  auto send = [&](int32_t method, auto configure) {
    EventRecorder& recorder = Recorder();
    IHttpRequest* request = NewRequest(recorder);
    configure(request);
    ASSERT_EQ(request->Send(method, server.Url("/r").c_str()), 1);
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.Events().at(0).kind, kHttpEventFinished);
  };
  // Leaves behind as much as possible: a header of its own and both compression options. The plain
  // GET after it must show none of them.
  send(0, [](IHttpRequest* r) {
    EXPECT_EQ(r->AddHeader(u"X-First", u"1"), 1);
    EXPECT_EQ(r->SetOption("gzip", 1), 1);
    EXPECT_EQ(r->SetOption("ungzip", 1), 1);
  });
  send(0, [](IHttpRequest*) {});
  send(1, [](IHttpRequest* r) { EXPECT_EQ(r->AddPostField(u"a", u"1"), 1); });
  // Follows a POST, so a method, body or content type that stuck to the handle would show up here.
  send(0, [](IHttpRequest*) {});
  const std::vector<ReceivedRequest> seen = server.Requests();
  // The ASSERTs inside the lambda leave only the lambda, so this check also stops the test when
  // one of the sends failed.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_TRUE(seen[0].HasHeader("X-First"));
  EXPECT_TRUE(seen[0].HasHeader("Accept-Encoding"));
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_FALSE(seen[1].HasHeader("X-First"));
  EXPECT_FALSE(seen[1].HasHeader("Accept-Encoding"));
  EXPECT_EQ(seen[2].method, "POST");
  EXPECT_EQ(seen[2].body, "a=1");
  EXPECT_EQ(seen[3].method, "GET");
  EXPECT_TRUE(seen[3].body.empty());
  EXPECT_FALSE(seen[3].HasHeader("Content-Type"));
}

TEST_F(NetulTest, ReplyOverSixteenMiBFailsAndTheNetworkKeepsServing) {
  const std::string exact(kLimit, 'x');
  const std::string over(kLimit + 1, 'x');
  struct Case {
    const char* name;
    std::string reply;
    int32_t kind;
    int32_t code;
  };
  // The limit itself is allowed and one byte more is not. An announced length gives the excess
  // away in the header, while the chunked reply has to be counted as it arrives. The last length
  // does not fit into 64 bits and must still be reported as too large, not as a malformed reply.
  const Case cases[] = {
      {"exactly 16 MiB", ServerReply::Http(200, exact).bytes, kHttpEventFinished, 0},
      {"one byte over, announced", ServerReply::Http(200, over).bytes, kHttpEventFailed,
       netul::kNetErrTooLarge},
      {"one byte over, chunked", Chunked(over), kHttpEventFailed, netul::kNetErrTooLarge},
      {"absurd Content-Length",
       "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nxx", kHttpEventFailed,
       netul::kNetErrTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server does not close the connection, so a failure here comes from the size limit and
    // not from a cut connection.
    RawHttpServer server([&](const ReceivedRequest&) { return Raw(c.reply, false); });
    SeenEvent event = Fetch(server.Url("/big"));
    EXPECT_EQ(event.kind, c.kind);
    EXPECT_EQ(event.code, c.code);
    if (c.kind == kHttpEventFinished) {
      // Comparing sizes keeps a failure message short; comparing the bodies would print 16 MiB.
      EXPECT_EQ(event.body.size(), exact.size());
    }
  }
  // A new server on the same network: the failed transfers must not have stopped the network
  // thread.
  RawHttpServer small([](const ReceivedRequest&) { return ServerReply::Http(200, "{}"); });
  EXPECT_EQ(Fetch(small.Url("/after")).body, "{}");
}

TEST_F(NetulTest, ContentEncodingIsRefusedUnlessBothOptionsAllowIt) {
  const std::string json = "{\"errno\":0,\"data\":\"compressed\"}";
  struct Case {
    const char* name;
    std::string encoding;
    int32_t kind;
    int32_t code;
  };
  // The refusal rests on the header alone: the "deflate" case really carries gzip data, and its
  // odd capitals check that the name is compared without regard to case. "identity" means no
  // encoding, so it passes.
  const Case cases[] = {
      {"gzip", "gzip", kHttpEventFailed, netul::kNetErrContentEncoding},
      {"deflate, any case", "DeFlate", kHttpEventFailed, netul::kNetErrContentEncoding},
      {"identity", "identity", kHttpEventFinished, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server([&](const ReceivedRequest&) {
      std::string body = c.encoding == "identity" ? json : Gzip(json);
      return ServerReply::Http(200, body, "Content-Encoding: " + c.encoding + "\r\n");
    });
    SeenEvent event = Fetch(server.Url("/enc"));
    EXPECT_EQ(event.kind, c.kind);
    EXPECT_EQ(event.code, c.code);
    ASSERT_EQ(server.Requests().size(), 1u);
    // With the options off the module does not ask for compression either, so an encoded reply is
    // the server's own doing.
    EXPECT_FALSE(server.Requests()[0].HasHeader("Accept-Encoding"));
  }

  // With "gzip" and "ungzip" both on, the reply is asked for and decoded.
  RawHttpServer server([&](const ReceivedRequest&) {
    return ServerReply::Http(200, Gzip(json), "Content-Encoding: gzip\r\n");
  });
  EventRecorder& recorder = Recorder();
  IHttpRequest* request = NewRequest(recorder);
  EXPECT_EQ(request->SetOption("gzip", 1), 1);
  EXPECT_EQ(request->SetOption("ungzip", 1), 1);
  ASSERT_EQ(request->Send(0, server.Url("/enc").c_str()), 1);
  ASSERT_TRUE(recorder.WaitFor(1));
  EXPECT_EQ(recorder.Events()[0].kind, kHttpEventFinished);
  EXPECT_EQ(recorder.Events()[0].body, json);
  // Searched for and not compared as a whole, since the header may list further encodings.
  EXPECT_NE(server.Requests().at(0).Header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(NetulTest, ServerClosingEarlyIsATransportFailure) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t code;
  };
  // The first reply announces 1000 bytes and sends 11. The second opens a chunk of 256 bytes
  // (hexadecimal 100) and sends 3. The headers of both were complete, so only the missing bytes
  // turn them into failures.
  const Case cases[] = {
      {"closes mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"errno\":0,",
       CURLE_PARTIAL_FILE},
      {"closes mid-chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100\r\nabc",
       CURLE_PARTIAL_FILE},
      {"closes without a reply", "", CURLE_GOT_NOTHING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server([&](const ReceivedRequest&) { return Raw(c.bytes, true); });
    SeenEvent event = Fetch(server.Url("/cut"));
    EXPECT_EQ(event.kind, kHttpEventFailed);
    EXPECT_EQ(event.code, c.code);
  }
}

TEST_F(NetulTest, AnyHttpStatusIsDeliveredAsAReplyAndRedirectsAreNotFollowed) {
  struct Case {
    int status;
    std::string body;
    std::string headers;
  };
  // The module judges the transfer and not the answer: an error page or an empty 404 still counts
  // as finished, and the status is left to the caller. The redirect names port 1, so following it
  // would change the status and body seen here.
  const Case cases[] = {
      {500, "<html>Internal error</html>", ""},
      {404, "", ""},
      {302, "moved", "Location: http://127.0.0.1:1/elsewhere\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    RawHttpServer server(
        [&](const ReceivedRequest&) { return ServerReply::Http(c.status, c.body, c.headers); });
    EventRecorder& recorder = Recorder();
    // The recorder keeps its hands off the reference, so the request can still be asked for its
    // status after the event. The test then has to release it itself.
    recorder.release = false;
    IHttpRequest* request = NewRequest(recorder);
    ASSERT_EQ(request->Send(0, server.Url("/status").c_str()), 1);
    ASSERT_TRUE(recorder.WaitFor(1));
    SeenEvent event = recorder.Events()[0];
    EXPECT_EQ(event.kind, kHttpEventFinished);
    EXPECT_EQ(event.http_status, c.status);
    EXPECT_EQ(event.body, c.body);
    EXPECT_EQ(request->GetStatus(), c.status);
    EXPECT_EQ(request->Cancel(), 0);  // already delivered
    request->Release();
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

TEST_F(NetulTest, CancelDeliversOneFailure) {
  RawHttpServer server([](const ReceivedRequest&) { return Stall(); });
  EventRecorder& recorder = Recorder();
  IHttpRequest* request = NewRequest(recorder);
  uint32_t id = request->GetId();
  ASSERT_EQ(request->Send(0, server.Url("/hang").c_str()), 1);
  // Waiting until the server has the request makes sure that a running transfer is cancelled, not
  // one still waiting to start.
  ASSERT_TRUE(server.WaitForRequests(1));
  EXPECT_EQ(request->Cancel(), 1);
  ASSERT_TRUE(recorder.WaitFor(1));
  EXPECT_EQ(recorder.Events()[0].kind, kHttpEventFailed);
  EXPECT_EQ(recorder.Events()[0].code, netul::kNetErrCancelled);
  // Shut down before counting, so that a second event for the same request could not slip in
  // afterwards.
  Uninit();
  ExpectOneEventEach(recorder, {id});
}

TEST_F(NetulTest, UninitFailsEveryRequestInFlightBeforeItReturns) {
  RawHttpServer server([](const ReceivedRequest&) { return Stall(); });
  EventRecorder& recorder = Recorder();
  // Counted in atomics, because the hook runs on the network thread and the test reads the results
  // on its own.
  std::atomic<int> create_after_close{0};
  std::atomic<int> send_after_close{0};
  // Made in advance, since no request can be created once the shutdown has begun. It is sent only
  // from the hook, where Send must return 0.
  IHttpRequest* spare = NewRequest(recorder);
  // Set before the first send, so the network thread never reads the hook while it is being
  // assigned.
  recorder.on_event = [&](const SeenEvent&) {
    // Shutdown has begun: nothing new can start, not even a second attempt.
    if (IHttpRequest* made = network_->CreateRequest()) {
      ++create_after_close;
      made->Release();
    }
    send_after_close += spare->Send(0, server.Url("/late").c_str());
  };
  std::vector<uint32_t> ids;
  for (int i = 0; i < 5; ++i) {
    IHttpRequest* request = NewRequest(recorder);
    ids.push_back(request->GetId());
    ASSERT_EQ(request->Send(0, server.Url("/hang").c_str()), 1);
  }
  // One more whose user lets go before the end: it still gets its event,
  // delivered while the module keeps the object alive.
  EventRecorder& abandoned = Recorder();
  // The test gives up its only reference itself below. A release in OnEvent as well would be one
  // too many.
  abandoned.release = false;
  IHttpRequest* dropped = network_->CreateRequest();
  dropped->SetCallback(&abandoned);
  ASSERT_EQ(dropped->Send(0, server.Url("/hang").c_str()), 1);
  dropped->Release();
  // Five requests plus the abandoned one: all six must be in flight, or the shutdown would not be
  // tested against running transfers.
  ASSERT_TRUE(server.WaitForRequests(6));

  Uninit();
  // No waiting: every event arrived before HttpUninit returned.
  ExpectOneEventEach(recorder, ids);
  for (const SeenEvent& e : recorder.Events()) {
    EXPECT_EQ(e.kind, kHttpEventFailed);
    EXPECT_EQ(e.code, netul::kNetErrShutdown);
  }
  ASSERT_EQ(abandoned.Events().size(), 1u);
  EXPECT_EQ(abandoned.Events()[0].code, netul::kNetErrShutdown);
  EXPECT_EQ(create_after_close.load(), 0);
  // Send returns 1 when it accepts a request, so a sum of 0 means that every attempt from the hook
  // was refused.
  EXPECT_EQ(send_after_close.load(), 0);
  // A request never sent can still be released after its network is gone.
  spare->Release();
}

TEST_F(NetulTest, CallbackSendsASecondAttemptFromInsideOnEvent) {
  RawHttpServer server([](const ReceivedRequest&) { return ServerReply::Http(200, "{\"ok\":1}"); });
  EventRecorder& recorder = Recorder();
  IHttpRequest* first = NewRequest(recorder);
  const uint32_t first_id = first->GetId();
  std::atomic<uint32_t> second_id{0};
  recorder.on_event = [&](const SeenEvent& e) {
    // The hook also runs for the second request's event. Without this check each event would send
    // another request and the chain would not end.
    if (e.id != first_id) return;
    IHttpRequest* second = NewRequest(recorder);
    second_id = second->GetId();
    EXPECT_EQ(second->Send(0, server.Url("/second").c_str()), 1);
  };
  ASSERT_EQ(
      first->Send(0, Wide("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/first").c_str()),
      1);
  ASSERT_TRUE(recorder.WaitFor(2));
  Uninit();
  // Read after Uninit, when the network thread that wrote the id has ended.
  ExpectOneEventEach(recorder, {first_id, second_id.load()});
  SeenEvent failed = recorder.EventsOf(first_id).at(0);
  EXPECT_EQ(failed.kind, kHttpEventFailed);
  EXPECT_EQ(failed.code, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(failed.detail, ECONNREFUSED);
  SeenEvent done = recorder.EventsOf(second_id).at(0);
  EXPECT_EQ(done.kind, kHttpEventFinished);
  EXPECT_EQ(done.body, "{\"ok\":1}");
}

// A flow sends its next request and then does its slower work in the same
// callback: the request must reach the server before the callback returns.
TEST_F(NetulTest, ASendFromInsideOnEventIsOnTheWireBeforeTheCallbackReturns) {
  RawHttpServer server([](const ReceivedRequest& r) { return ServerReply::Http(200, r.target); });
  EventRecorder& recorder = Recorder();
  IHttpRequest* first = NewRequest(recorder);
  const uint32_t first_id = first->GetId();
  std::atomic<uint32_t> second_id{0};
  std::atomic<bool> seen_inside{false};
  recorder.on_event = [&](const SeenEvent& e) {
    if (e.id != first_id) return;
    IHttpRequest* second = NewRequest(recorder);
    second_id = second->GetId();
    EXPECT_EQ(second->Send(0, server.Url("/second").c_str()), 1);
    // Holds the network thread inside the callback until the server has seen both requests. If
    // Send only queued the work for that thread, nothing would go out during the wait and the
    // result would be false.
    seen_inside = server.WaitForRequests(2);
  };
  ASSERT_EQ(first->Send(0, server.Url("/first").c_str()), 1);
  ASSERT_TRUE(recorder.WaitFor(2));
  Uninit();
  EXPECT_TRUE(seen_inside.load());
  ExpectOneEventEach(recorder, {first_id, second_id.load()});
  EXPECT_EQ(recorder.EventsOf(second_id).at(0).body, "/second");
}

TEST_F(NetulTest, ManyThreadsSendAtOnce) {
  RawHttpServer server([](const ReceivedRequest& r) { return ServerReply::Http(200, r.target); });
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  EventRecorder& recorder = Recorder();
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized afterwards. Each thread appends only to its
  // own inner list, so no lock is needed.
  std::vector<std::vector<uint32_t>> ids(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // All threads share the network and the recorder, so creating, sending and recording must
        // each stand concurrent use.
        IHttpRequest* request = NewRequest(recorder);
        ids[t].push_back(request->GetId());
        std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
        EXPECT_EQ(request->Send(0, server.Url(path).c_str()), 1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(recorder.WaitFor(kThreads * kEach));
  Uninit();
  std::vector<uint32_t> all;
  for (const auto& list : ids) all.insert(all.end(), list.begin(), list.end());
  // A set drops duplicates, so equal sizes mean that all 100 ids are different, even though four
  // threads drew them at the same time.
  EXPECT_EQ(std::set<uint32_t>(all.begin(), all.end()).size(), all.size());
  ExpectOneEventEach(recorder, all);
  for (const SeenEvent& e : recorder.Events()) EXPECT_EQ(e.kind, kHttpEventFinished);
}

TEST_F(NetulTest, ZlibExportsRoundTripAndRejectBadInput) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "member-centre ";
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());
  // The length goes in as the space available and comes back as the bytes used. The bound is a
  // worst case, so the buffer suffices even for data that does not shrink.
  unsigned long packed_len = module_->zlib_compress_bound(text.size());
  std::vector<unsigned char> packed(packed_len);
  ASSERT_EQ(module_->zlib_compress(packed.data(), &packed_len, src, text.size()), Z_OK);
  EXPECT_LT(packed_len, text.size());

  std::vector<unsigned char> out(text.size());
  unsigned long out_len = out.size();
  ASSERT_EQ(module_->zlib_uncompress(out.data(), &out_len, packed.data(), packed_len), Z_OK);
  EXPECT_EQ(std::string(out.begin(), out.begin() + out_len), text);

  // The text needs 2800 bytes (200 times 14), so a space of 10 must be reported as too small and
  // not overrun.
  unsigned long small = 10;
  EXPECT_EQ(module_->zlib_uncompress(out.data(), &small, packed.data(), packed_len), Z_BUF_ERROR);
  // The first two bytes do not form a zlib header: read as one number they give 258, which is not
  // a multiple of 31.
  const unsigned char garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Set again, because the earlier call used it for its result.
  out_len = out.size();
  EXPECT_EQ(module_->zlib_uncompress(out.data(), &out_len, garbage, sizeof garbage), Z_DATA_ERROR);
  // A missing output buffer has its own code, reported ahead of the bad data.
  EXPECT_EQ(module_->zlib_uncompress(nullptr, &out_len, garbage, sizeof garbage), Z_STREAM_ERROR);
}

}  // namespace
}  // namespace vektest
