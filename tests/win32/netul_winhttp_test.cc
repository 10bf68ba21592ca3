// VekNetUL.dll over WinHTTP against a real loopback HTTP server of this
// process (Winsock): replies of any status, request headers and form bodies
// as sent, keep-alive, no redirects, content encoding, the reply limits,
// and exactly one event per accepted request for timeouts, cancels,
// refused connections and HttpUninit.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h.
#include <windows.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "abi/netul_abi.h"
#include "modules/netul/netul_errors.h"

namespace {

using netul::HttpEvent;
using netul::IHttpNetwork;
using netul::IHttpRequest;

// One parsed request as the server received it.
struct SeenRequest {
  // Keeps the line break after the last header but not the blank line, so a search for "\r\nName:
  // value\r\n" also matches the last header.
  std::string head;  // request line and headers
  std::string body;
};

// What the server does with a request: the raw bytes to write (the
// connection stays open for the next request unless `close`), or nothing
// at all while `hold` (until the server stops).
struct Reply {
  std::string bytes;
  bool close = false;
  // Takes precedence: with hold set, Serve sends nothing and ignores bytes and close.
  bool hold = false;
};

// Ok("hello") gives "HTTP/1.1 200 X\r\nContent-Length: 5\r\n\r\nhello". Each header in `extra`
// must bring its own "\r\n", because the blank line follows it directly.
std::string Ok(const std::string& body, const std::string& extra = "", int status = 200) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// One thread accepts and each connection gets its own thread running Serve, so the handler may be
// called from several threads at once. mutex_ guards sockets_, connections_ and seen_ while those
// threads run; the flag and the counter are atomic.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::function<Reply(const SeenRequest&)> handler)
      : handler_(std::move(handler)) {
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, which lets the system pick a free one; getsockname below reads
    // back which it was.
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listener_, 16);
    int length = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the listener, the port and the members declared after acceptor_ are ready
    // for use by the thread.
    acceptor_ = std::thread([this] { Accept(); });
  }
  // The order matters: once the acceptor is joined, no connection can be added, so connections_
  // can be walked without the lock. The connection sockets are closed only after their threads
  // have ended, so no thread is left using a closed handle.
  ~LoopbackServer() {
    stopping_ = true;
    acceptor_.join();
    closesocket(listener_);
    std::vector<SOCKET> open;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open = sockets_;
    }
    for (std::thread& t : connections_) t.join();
    for (SOCKET s : open) closesocket(s);
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int connections() const { return accepted_.load(); }
  std::vector<SeenRequest> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void Accept() {
    for (;;) {
      char none;
      // A size of 0 only waits until a connection is pending, without reading from the listener,
      // so the accept below does not hold up the stop.
      if (Receive(listener_, &none, 0) < 0 && stopping_) return;
      SOCKET s = accept(listener_, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      ++accepted_;
      // Held over both insertions, so the socket and its thread are recorded together.
      std::lock_guard<std::mutex> lock(mutex_);
      sockets_.push_back(s);
      connections_.emplace_back([this, s] { Serve(s); });
    }
  }

  // Waits for bytes on `s` in short steps, so the server's stop is seen
  // without relying on another thread's shutdown waking a blocked recv.
  int Receive(SOCKET s, char* into, int size) {
    while (!stopping_) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(s, &readable);
      timeval step{0, 50 * 1000};
      // Winsock ignores the first argument of select. Each step lasts 50 ms, which bounds how long
      // a waiting thread takes to notice stopping_.
      const int ready = select(0, &readable, nullptr, nullptr, &step);
      if (ready < 0) return -1;
      if (ready > 0) return size == 0 ? 0 : recv(s, into, size, 0);
    }
    return -1;
  }

  // Handles the requests of one connection in turn. `buffer` lives across the loop because a read
  // may bring more than the current request; the surplus starts the next one.
  void Serve(SOCKET s) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      size_t end = buffer.find("\r\n\r\n");
      while (end == std::string::npos) {
        const int got = Receive(s, chunk, sizeof(chunk));
        if (got <= 0) return;
        buffer.append(chunk, got);
        end = buffer.find("\r\n\r\n");
      }
      SeenRequest request;
      // `end` points at the "\r\n\r\n": two of its characters stay with the head, and the erase
      // below drops all four.
      request.head = buffer.substr(0, end + 2);
      buffer.erase(0, end + 4);
      size_t length = 0;
      const size_t at = Lower(request.head).find("\r\ncontent-length:");
      // The searched text is 17 characters long, so at + 17 is where the value starts; stoul skips
      // the space before the number and stops at the line break. Lower keeps the length, so the
      // offset also fits the original head. Without the header the body is taken as empty.
      if (at != std::string::npos) length = std::stoul(request.head.substr(at + 17));
      while (buffer.size() < length) {
        const int got = Receive(s, chunk, sizeof(chunk));
        if (got <= 0) return;
        buffer.append(chunk, got);
      }
      request.body = buffer.substr(0, length);
      buffer.erase(0, length);
      {
        // Recorded before the reply goes out, so a test that has its reply also finds the request
        // in seen().
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(request);
      }
      const Reply reply = handler_(request);
      if (reply.hold) {
        // Discards input until the client closes the connection or the server stops, which keeps
        // the request unanswered but connected.
        while (Receive(s, chunk, sizeof(chunk)) > 0) {
        }
        return;
      }
      send(s, reply.bytes.data(), static_cast<int>(reply.bytes.size()), 0);
      if (reply.close) {
        // Ends the sending side, so the client sees the end of the stream after the reply's bytes;
        // the destructor closes the socket itself.
        shutdown(s, SD_SEND);
        return;
      }
    }
  }

  static std::string Lower(std::string text) {
    // The cast matters because tolower is undefined for negative values other than EOF.
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
  }

  std::function<Reply(const SeenRequest&)> handler_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<SOCKET> sockets_;
  std::vector<std::thread> connections_;
  std::vector<SeenRequest> seen_;
};

// The events of one request, with the thread each arrived on.
class Recorder : public netul::IHttpTaskCallback {
 public:
  struct Seen {
    int kind = 0;
    int code = 0;
    int status = 0;
    std::string body;
    DWORD thread = 0;
  };
  int OnEvent(IHttpRequest*, const HttpEvent* event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Seen seen;
    seen.kind = event->kind;
    seen.code = event->error_code;
    seen.status = event->http_status;
    // Copied by size, so bodies holding zero bytes are kept whole.
    seen.body.assign(event->body, event->body_size);
    seen.thread = GetCurrentThreadId();
    events_.push_back(seen);
    arrived_.notify_all();
    return 0;
  }
  // The single event, waiting up to 20 s for it.
  Seen Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(20), [this] { return !events_.empty(); });
    // Without an event in time the result is a default Seen, all zeros. Only the first event is
    // returned; a second one shows up in count() alone.
    return events_.empty() ? Seen{} : events_.front();
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Seen> events_;
};

// Widens each char as it is, which is right for ASCII only.
std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class NetulWinHttp : public ::testing::Test {
 protected:
  // The loopback servers use Winsock directly in this process, so it has to be started before the
  // first socket call.
  static void SetUpTestSuite() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  void SetUp() override {
    module_ = LoadLibraryA(VEK_NETUL_MODULE);
    ASSERT_NE(module_, nullptr);
    init_ = reinterpret_cast<netul::HttpInitFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "HttpInit")));
    uninit_ = reinterpret_cast<netul::HttpUninitFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "HttpUninit")));
    ASSERT_NE(init_, nullptr);
    ASSERT_NE(uninit_, nullptr);
    network_ = init_();
    ASSERT_NE(network_, nullptr);
  }
  void TearDown() override {
    // network_ is null when SetUp failed or when the test already ended the network itself.
    if (network_ != nullptr) uninit_(network_);
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // Sends a request and returns it (released by the caller); null when the
  // send was refused.
  IHttpRequest* Send(Recorder* recorder, int method, const std::string& url,
                     const std::function<void(IHttpRequest*)>& configure = {}) {
    IHttpRequest* request = network_->CreateRequest();
    if (request == nullptr) return nullptr;
    request->SetCallback(recorder);
    // Runs before the send, so headers, form fields and options are in place when the request
    // starts.
    if (configure) configure(request);
    if (request->Send(method, U16(url).c_str()) == 0) {
      // The caller gets null and has nothing to release, so the reference is given up here.
      request->Release();
      return nullptr;
    }
    return request;
  }

  Recorder::Seen Fetch(int method, const std::string& url,
                       const std::function<void(IHttpRequest*)>& configure = {}) {
    Recorder recorder;
    IHttpRequest* request = Send(&recorder, method, url, configure);
    if (request == nullptr) return {};
    // Waits before returning because the recorder is a local that the callback writes to.
    Recorder::Seen seen = recorder.Wait();
    request->Release();
    return seen;
  }

  HMODULE module_ = nullptr;
  netul::HttpInitFn init_ = nullptr;
  netul::HttpUninitFn uninit_ = nullptr;
  IHttpNetwork* network_ = nullptr;
};

std::string Gzip(const std::string& text) {
  z_stream stream{};
  // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own wrapper.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY);
  // compressBound assumes the smaller zlib wrapper; the extra 64 bytes leave room for gzip's, so
  // one deflate call with Z_FINISH can complete the stream.
  std::string out(compressBound(text.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST_F(NetulWinHttp, RepliesOfEveryKind) {
  const std::string zipped = Gzip("decoded text");
  LoopbackServer server([&](const SeenRequest& request) -> Reply {
    const std::string& head = request.head;
    // The space after the path is part of the match, so "/ok" does not also accept a longer path
    // such as "/okay".
    if (head.find("GET /ok ") == 0) return {Ok("hello")};
    if (head.find("GET /missing ") == 0) return {Ok("no such page", "", 404)};
    if (head.find("GET /moved ") == 0) return {Ok("", "Location: /ok\r\n", 302)};
    if (head.find("GET /gzip ") == 0) return {Ok(zipped, "Content-Encoding: gzip\r\n")};
    // Announces 99999999 bytes but sends none and leaves the connection open, so the size limit
    // has to act on the header alone.
    if (head.find("GET /huge ") == 0) return {"HTTP/1.1 200 X\r\nContent-Length: 99999999\r\n\r\n"};
    if (head.find("GET /short ") == 0) {
      // Announces 100 bytes, sends 10 and closes: a body cut short must be reported as failed, not
      // as a finished reply of 10 bytes.
      return {"HTTP/1.1 200 X\r\nContent-Length: 100\r\n\r\n0123456789", true};
    }
    return {Ok("?", "", 500)};
  });
  // The same /gzip reply is fetched with and without these options: with them the text arrives
  // decoded, without them the encoding is an error.
  const auto gzip_on = [](IHttpRequest* r) {
    r->SetOption("gzip", 1);
    r->SetOption("ungzip", 1);
  };
  const struct {
    const char* path;
    std::function<void(IHttpRequest*)> configure;
    int kind;
    int code;
    int status;
    std::string body;
  } cases[] = {
      {"/ok", {}, netul::kHttpEventFinished, 0, 200, "hello"},
      {"/missing", {}, netul::kHttpEventFinished, 0, 404, "no such page"},
      {"/moved", {}, netul::kHttpEventFinished, 0, 302, ""},
      {"/gzip", {}, netul::kHttpEventFailed, netul::kNetErrContentEncoding, 200, ""},
      {"/gzip", gzip_on, netul::kHttpEventFinished, 0, 200, "decoded text"},
      {"/huge", {}, netul::kHttpEventFailed, netul::kNetErrTooLarge, 200, ""},
      {"/short", {}, netul::kHttpEventFailed, 18, 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Failed cases still expect status 200, because the status line had arrived before the body
    // was rejected, and an empty body rather than a partial one.
    const Recorder::Seen seen = Fetch(0, server.Url(c.path), c.configure);
    EXPECT_EQ(seen.kind, c.kind);
    EXPECT_EQ(seen.code, c.code);
    EXPECT_EQ(seen.status, c.status);
    EXPECT_EQ(seen.body, c.body);
  }
}

TEST_F(NetulWinHttp, HeadersAndFormFieldsAreSentAsGivenOverOneKeptConnection) {
  LoopbackServer server([](const SeenRequest&) -> Reply { return {Ok("done")}; });
  const Recorder::Seen first = Fetch(1, server.Url("/form"), [](IHttpRequest* r) {
    r->AddHeader(u"Cookie", u"session=abc");
    r->AddPostField(u"name", u"v w&x");
    r->AddPostField(u"n", u"1");
  });
  EXPECT_EQ(first.kind, netul::kHttpEventFinished);
  const Recorder::Seen second = Fetch(0, server.Url("/again?q=1"));
  EXPECT_EQ(second.kind, netul::kHttpEventFinished);

  // The fetches ran one after the other, so seen[0] is the form and seen[1] the plain request.
  const std::vector<SeenRequest> seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].head.find("POST /form HTTP/1.1\r\n"), 0u) << seen[0].head;
  EXPECT_NE(seen[0].head.find("\r\nCookie: session=abc\r\n"), std::string::npos) << seen[0].head;
  EXPECT_NE(seen[0].head.find("Content-Type: application/x-www-form-urlencoded"),
            std::string::npos);
  // Fields are joined with & in the order they were added, and their values are percent-encoded:
  // the space in "v w&x" becomes %20 and its & becomes %26.
  EXPECT_EQ(seen[0].body, "name=v%20w%26x&n=1");
  EXPECT_EQ(seen[1].head.find("GET /again?q=1 HTTP/1.1\r\n"), 0u) << seen[1].head;
  // Headers belong to the request they were added to, so the cookie must not carry over even
  // though the connection is reused.
  EXPECT_EQ(seen[1].head.find("Cookie"), std::string::npos);
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(NetulWinHttp, EveryAcceptedRequestGetsOneFailedEvent) {
  // Holds each request unanswered, so only a timeout, a cancel or the shutdown can end it.
  LoopbackServer server([](const SeenRequest&) -> Reply { return {"", false, true}; });
  // A port nobody listens on: the listener of a server that is gone.
  std::string refused_url;
  {
    LoopbackServer gone([](const SeenRequest&) -> Reply { return {}; });
    // The URL is taken while the server lives; leaving the block closes its listener, so a later
    // connection to that port is refused.
    refused_url = gone.Url("/x");
  }
  const Recorder::Seen refused = Fetch(0, refused_url);
  EXPECT_EQ(refused.kind, netul::kHttpEventFailed);
  EXPECT_EQ(refused.code, 7);

  const Recorder::Seen timed_out =
      Fetch(0, server.Url("/slow"), [](IHttpRequest* r) { r->SetOption("timeout", 1); });
  EXPECT_EQ(timed_out.kind, netul::kHttpEventFailed);
  EXPECT_EQ(timed_out.code, 28);

  Recorder cancelled;
  IHttpRequest* request = Send(&cancelled, 0, server.Url("/held"));
  ASSERT_NE(request, nullptr);
  EXPECT_NE(request->Cancel(), 0);
  EXPECT_EQ(cancelled.Wait().code, netul::kNetErrCancelled);
  request->Release();

  // HttpUninit ends what is still in flight, with the event delivered before
  // it returns, and later sends are refused.
  Recorder held;
  request = Send(&held, 0, server.Url("/held"));
  ASSERT_NE(request, nullptr);
  uninit_(network_);
  // Keeps TearDown from ending the same network twice.
  network_ = nullptr;
  // count() does not wait, so an event delivered only after HttpUninit returned could be missed
  // here and fail the test.
  ASSERT_EQ(held.count(), 1u);
  EXPECT_EQ(held.Wait().code, netul::kNetErrShutdown);
  EXPECT_EQ(request->Send(0, U16(server.Url("/late")).c_str()), 0);
  request->Release();
  // Two separate requests must have their events delivered on one and the same thread.
  EXPECT_EQ(refused.thread, timed_out.thread);
}

}  // namespace
