/*
 * Runs the HTTP side of the service: binds a loopback port, listens on a thread of its own and
 * sends each handled request through one handler that logs, delays, breaks or answers it. Requests
 * are handled on pool threads at the same time, so they share the member state, the fault rules,
 * the log and two atomics. An ordinary request travels in an Exchange: its query is parsed,
 * latency and faults are applied, one Serve method checks it and fills the response, and Finish
 * records it. Control paths skip all that and change the shared parts directly. Bind must succeed
 * before Start, and Stop ends both the injected sleeps and the listening thread.
 */
#include "member_service.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "json_util.h"
#include "platform/text.h"
#include "request_query.h"
#include "request_signer.h"

namespace member_service {
namespace {

const char kJsonType[] = "application/json; charset=utf-8";

using Pairs = QueryPairs;

// Why 127.0.0.1:`port` cannot be bound, found by binding a probe socket the
// same way (the server library does not keep the error).
std::string BindProblem(int port) {
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return std::strerror(errno);
  const int yes = 1;
  // The same option as on the server's own socket. Without it the probe could report a port with
  // connections in TIME_WAIT as in use, although the server can bind it.
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Stays the answer when the probe binds without trouble, for example because the port has been
  // freed in the meantime.
  std::string problem = "the server could not bind it";
  // errno is turned into text before close(), which may overwrite it.
  if (bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    problem = errno == EADDRINUSE ? "the port is in use" : std::strerror(errno);
  }
  close(sock);
  return problem;
}

// Wall clock time, for the time stamps of log entries. Durations use the steady clock instead,
// which a change of the system time cannot bend.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The name under which a fault appears in the request log; kNone gives an empty text. Leaving out
// a default label lets the compiler warn when a new kind is not handled here.
const char* FaultName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kClose:
      return "close";
    case FaultKind::kCut:
      return "cut";
    case FaultKind::kHttp500:
      return "http500";
    case FaultKind::kErrno:
      return "errno";
    case FaultKind::kNonJson:
      return "nonjson";
    case FaultKind::kJsonArray:
      return "array";
    case FaultKind::kNoGuid:
      return "noguid";
    case FaultKind::kWrongGuid:
      return "wrongguid";
    case FaultKind::kNone:
      break;
  }
  return "";
}

// The service a method belongs to, or empty.
std::string ServiceOfMethod(const std::string& method) {
  // The dot is part of each prefix, so "Expo.x" is not taken for "Exp.". The short name on the
  // right goes into endpoint paths, appkeys and key lookups: "Task.getUserTasksState" gives
  // "task".
  static const std::pair<const char*, const char*> kPrefixes[] = {
      {"Exp.", "exp"},     {"Task.", "task"},       {"Privilege.", "priv"},
      {"Track.", "track"}, {"Profile.", "profile"}, {"Publish.", "popup"}};
  for (const auto& [prefix, service] : kPrefixes) {
    if (method.rfind(prefix, 0) == 0) return service;
  }
  return std::string();
}

// Accepts an optional minus and at least one digit, 11 characters at most, which is the length of
// "-2147483648". A plus sign, an empty text and a lone "-" fail. Longer values than an int holds
// can still pass, such as "99999999999"; Atoi saturates on those.
bool IsSignedDecimal(const std::string& text) {
  size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
  if (i >= text.size() || text.size() > 11) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

bool IsVersionText(const std::string& text) {
  int parts = 0;
  size_t digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits > 5) return false;
    } else if (c == '.' && digits > 0) {
      ++parts;
      digits = 0;
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0;
}

// Closes the connection of `req` with a reset after writing `head` (empty:
// without a reply): finds the socket of this process whose local and peer
// ports are the request's and shuts it down. The descriptor stays open (the
// server closes it), so no other connection can be hit by descriptor reuse.
bool DropConnection(const httplib::Request& req, const std::string& head = {}) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return false;
  bool dropped = false;
  while (struct dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are no numbers, and the descriptor that opendir itself holds.
    if (end == entry->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof(local), peer_len = sizeof(peer);
    // Doubles as the filter for connected IPv4 sockets: files and pipes fail getsockname, and the
    // listening socket has no peer, so it fails getpeername and cannot be shut down here.
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
        getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 ||
        local.ss_family != AF_INET || peer.ss_family != AF_INET) {
      continue;
    }
    const auto* l = reinterpret_cast<const sockaddr_in*>(&local);
    const auto* p = reinterpret_cast<const sockaddr_in*>(&peer);
    if (ntohs(l->sin_port) == req.local_port && ntohs(p->sin_port) == req.remote_port) {
      // Best effort: a short write only cuts the reply earlier.
      if (!head.empty()) {
        [[maybe_unused]] const ssize_t sent =
            send(static_cast<int>(fd), head.data(), head.size(), MSG_NOSIGNAL);
      }
      // Linger on with a time of zero: the later close discards what is still unsent instead of
      // delivering it in the background.
      struct linger hard {
        1, 0
      };
      setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
      // Comes after the send, since nothing can be written once the socket is shut down. It also
      // makes the library's own later write on this connection fail.
      shutdown(static_cast<int>(fd), SHUT_RDWR);
      dropped = true;
      break;
    }
  }
  closedir(dir);
  return dropped;
}

// Carries no guid, so under a wrong-guid fault SendJson builds one from 32 zeros.
Json::Value ErrorReply(int code, const std::string& message) {
  Json::Value reply(Json::objectValue);
  reply["errno"] = code;
  reply["errmsg"] = message;
  return reply;
}

}  // namespace

// The working state of one request, living on the stack of Handle and borrowing the library's
// request and response. Handle fills it by position, so a field that is added or moved here must
// be matched in that initializer. Finish moves `entry` away; do not read it afterwards.
struct CMemberService::Exchange {
  const httplib::Request& req;
  httplib::Response& res;
  RequestLogEntry entry;
  // The text after the question mark exactly as sent, without decoding; CheckGuid works on this
  // and not on the parsed pairs.
  std::string raw_query;
  Pairs params;
  std::map<std::string, std::string> by_name;
  FaultDecision fault;
  bool query_ok = true;
  std::string problem;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  // Null means the parameter is absent, which callers keep apart from an empty value. The pointer
  // leads into `by_name`, so it is good as long as that entry stays.
  const std::string* Param(const char* name) const {
    const auto found = by_name.find(name);
    return found == by_name.end() ? nullptr : &found->second;
  }

  // Takes the reply by value because the two guid faults alter it. They are applied here, on the
  // finished reply, so the request has had its full effect on the state by then.
  void SendJson(Json::Value reply) {
    if (fault.kind == FaultKind::kNoGuid) reply.removeMember("guid");
    if (fault.kind == FaultKind::kWrongGuid) {
      std::string guid = reply.isMember("guid") && reply["guid"].isString()
                             ? reply["guid"].asString()
                             : std::string(32, '0');
      // Guarantees a first character that differs from the right one: "0a..." becomes "fa...", and
      // "f3..." becomes "03...".
      guid[0] = guid[0] == 'f' ? '0' : 'f';
      reply["guid"] = guid;
    }
    // Service errors travel in the body under HTTP status 200, so the log keeps the errno
    // separately. A reply without an integer errno counts as 0.
    entry.error = reply.isMember("errno") && reply["errno"].isInt() ? reply["errno"].asInt() : 0;
    entry.json_reply = true;
    entry.status = 200;
    res.status = 200;
    res.set_content(WriteJson(reply), kJsonType);
  }

  void SendError(int code, const std::string& message) { SendJson(ErrorReply(code, message)); }

  // For refusals at the HTTP level. It goes around SendJson, so guid faults do not touch these
  // bodies and the entry is not marked as a JSON reply.
  void SendHttp(int status, const std::string& body) {
    entry.status = status;
    res.status = status;
    res.set_content(body, "text/html; charset=utf-8");
  }
};

// An upper wish: the kernel silently lowers it to net.core.somaxconn.
constexpr int kListenBacklog = 1024;

// Far more threads than cores, because an open keep-alive connection occupies a worker even while
// idle. 8 cores give 128, 64 cores give 1024 cut to 512, and an unknown core count, reported as 0,
// gives 32.
int DefaultWorkerThreads() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores * 16, 32, 512);
}

// The three pointers are borrowed and must outlive the service. The cookie-values switch exists
// twice: the atomic is the live value that control calls change, while config_ keeps the starting
// value that "reset" restores.
CMemberService::CMemberService(const CDeploySettings* settings, const CCatalogue* catalogue,
                               CMemberState* state, const ServiceConfig& config)
    : settings_(settings),
      catalogue_(catalogue),
      state_(state),
      config_(config),
      demand_cookie_params_(config.demand_cookie_params),
      log_(config.log_capacity) {
  const int threads = std::max(1, config_.threads);
  // The library calls this when it begins to listen, after the constructor has returned, hence the
  // capture by value. It takes ownership of the pool.
  server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server_.set_payload_max_length(config_.max_body_bytes);
  // A client that stops sending (or reading) in the middle of a request is
  // answered and dropped after one wait, so it cannot keep a worker.
  const std::chrono::milliseconds io_timeout(std::max(1, config_.io_timeout_ms));
  server_.set_read_timeout(io_timeout);
  server_.set_write_timeout(io_timeout);
  // High enough that in practice a connection is not closed for the number of its requests. The
  // idle timeout set next is in whole seconds, so it is rounded up: 1500 ms becomes 2 s, and 0 is
  // raised to 1 s.
  server_.set_keep_alive_max_count(1000000);
  // An idle keep-alive connection holds its worker as long, at most.
  server_.set_keep_alive_timeout(std::max(1, (config_.io_timeout_ms + 999) / 1000));
  // Sends small replies at once instead of holding them back to merge with later data.
  server_.set_tcp_nodelay(true);
  server_.set_socket_options([this](int sock) {
    // SO_REUSEADDR alone: a restart may bind over connections in TIME_WAIT,
    // but never next to a live listener (SO_REUSEPORT, the library's default,
    // would let a second service share the port and take half the clients).
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Remembered because the library does not hand out its listening socket, and Bind needs it to
    // raise the backlog.
    listen_fd_ = sock;
  });
  // One handler for each verb and path, so that wrong verbs and unknown paths are also logged and
  // subject to faults. Handle does the routing.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  server_.Put(".*", handler);
  server_.Delete(".*", handler);
}

// The listening thread uses the members, so it must be joined before they go; destroying a
// joinable std::thread would also end the process. Calling Stop a second time is harmless, as the
// thread is no longer joinable.
CMemberService::~CMemberService() { Stop(); }

// Returns the bound port, or -1 with `error` set. Port 0 lets the system choose a free one, so
// callers must use the returned number. Connections can queue from here on, but are served after
// Start.
int CMemberService::Bind(int port, std::string* error) {
  if (port == 0) {
    port_ = server_.bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ < 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + BindProblem(port);
    return -1;
  }
  // The library listens with a backlog of 5, so a burst of new connections
  // (hundreds of clients starting at once) stalls in SYN retries; listening
  // again on the bound socket raises the backlog.
  if (port_ >= 0 && listen_fd_ >= 0) ::listen(listen_fd_, kListenBacklog);
  return port_;
}

// Listens on a separate thread and polls about once a millisecond, up to 5000 times, until the
// server reports that it runs. Returns false without a bound port or when that wait runs out.
bool CMemberService::Start() {
  if (port_ < 0) return false;
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  for (int i = 0; i < 5000 && !server_.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return server_.is_running();
}

void CMemberService::Stop() {
  // Must come first: it wakes requests asleep in an injected latency, which then answer 503.
  // Otherwise the join below would have to wait until their delays are over.
  faults_.Interrupt();
  if (thread_.joinable()) {
    // stop() before listen has begun would not stop it; Start waited for it.
    server_.stop();
    thread_.join();
  }
}

void CMemberService::Handle(const httplib::Request& req, httplib::Response& res) {
  // Control calls are taken out before counting, logging and faults, so a rule that delays or
  // breaks every request cannot block the call that clears it.
  if (req.path.rfind("/__control/", 0) == 0) {
    HandleControl(req, res);
    return;
  }
  // Counts requests being handled, those in an injected sleep included. The guard is declared
  // before the Exchange and so destroyed after it: an entry is already in the log when the count
  // drops, whichever return is taken.
  ++in_flight_;
  struct Leave {
    std::atomic<int>& count;
    ~Leave() { --count; }
  } leave{in_flight_};
  Exchange ex{req, res, {}, {}, {}, {}, {}, true, {}, std::chrono::steady_clock::now()};
  ex.entry.time_ms = NowMs();
  ex.entry.http_method = req.method;
  ex.entry.path = req.path;
  // Cut from the raw target because the library's parsed parameters are already decoded. Only the
  // first question mark divides: "/score?a=1?b" gives "a=1?b".
  const size_t question = req.target.find('?');
  if (question != std::string::npos) ex.raw_query = req.target.substr(question + 1);
  for (const auto& [name, value] : req.headers) {
    // The server adds the connection's addresses as pseudo headers.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    // Header names are case-insensitive, so "cookie" has to be hidden as well. The value itself
    // stays readable in the request for CheckCookie.
    const bool secret = platform::EqualsNoCase(name, "Cookie");
    ex.entry.headers.emplace_back(name, secret ? "<redacted>" : value);
  }
  // Starting marks for the log. "unknown" turns into "user:<zid>" once CheckCookie finds the
  // owner, and the signature mark stays "none" on routes that check no signature.
  ex.entry.cookie = req.has_header("Cookie") ? "unknown" : "none";
  ex.entry.signature = "none";

  // A malformed query is noted but not answered yet: faults come first, and static files are
  // served without looking at the query.
  ex.query_ok = ParseQuery(ex.raw_query, &ex.params, &ex.problem);
  for (const auto& [name, value] : ex.params) {
    // Should the list hold a name twice, the last value wins here while the log keeps both. The
    // real qc and tc values stay in this map, where ServeMember compares them; the log gets the
    // placeholder.
    ex.by_name[name] = value;
    const bool secret = name == "qc" || name == "tc";
    ex.entry.params.emplace_back(name, secret ? "<redacted>" : value);
  }
  // The logged query keeps the order of the raw one, without cookie values.
  {
    std::string logged;
    for (std::string_view token : SplitTokens(ex.raw_query)) {
      // The first token is recognised by its address and not by `logged` being empty, so the
      // separator after an empty first token would still be written.
      if (!logged.empty() || token.data() != ex.raw_query.data()) logged += '&';
      if (token.rfind("qc=", 0) == 0 || token.rfind("tc=", 0) == 0) {
        logged.append(token.substr(0, 3)).append("<redacted>");
      } else {
        logged.append(token);
      }
    }
    ex.entry.query = ex.raw_query.empty() ? std::string() : logged;
  }
  if (const std::string* method = ex.Param("method")) ex.entry.method = *method;

  // Latency precedes the choice of a fault, so a request whose sleep is interrupted by Stop takes
  // no fault.
  const int latency = faults_.LatencyFor(ex.entry.method, req.path);
  if (latency > 0 && !faults_.Sleep(latency)) {
    ex.SendHttp(503, "<html><body>shutting down</body></html>");
    Finish(ex);
    return;
  }
  ex.fault = faults_.Take(ex.entry.method, req.path);
  ex.entry.fault = FaultName(ex.fault.kind);
  // Faults that replace the whole answer finish here, before any member state is touched. The two
  // guid kinds reach the default case and let the request run normally until SendJson.
  switch (ex.fault.kind) {
    case FaultKind::kClose:
    case FaultKind::kCut:
      // A cut reply announces more body than it sends, so no client can
      // take it for a whole one, and it brings bytes, so no client resends
      // it as a request that never reached the server.
      DropConnection(req, ex.fault.kind == FaultKind::kCut
                              ? "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                "Content-Length: 4096\r\n\r\n{\"errno\":0,"
                              : "");
      // Status 0 in the log stands for a reply that was never sent whole. The 500 is for the
      // library, which still tries to answer on the connection that was shut down.
      ex.entry.status = 0;
      res.status = 500;
      Finish(ex);
      return;
    case FaultKind::kHttp500:
      ex.SendHttp(500, "<html><body><h1>500 Internal Server Error</h1></body></html>");
      Finish(ex);
      return;
    case FaultKind::kErrno:
      ex.SendError(ex.fault.code, "injected error");
      Finish(ex);
      return;
    case FaultKind::kNonJson:
      ex.entry.status = 200;
      res.set_content("<html><body>not json</body></html>", "text/html");
      Finish(ex);
      return;
    // Valid JSON, unlike the previous kind, but with an array at the top, so a client passes its
    // parser and fails at the first member lookup.
    case FaultKind::kJsonArray:
      ex.entry.status = 200;
      res.set_content("[{\"errno\":0}]", kJsonType);
      Finish(ex);
      return;
    default:
      break;
  }

  const std::string& path = req.path;
  // ServeScore judges the query itself, because its GET and POST have different rules; the two
  // branches after it refuse a malformed query before calling their method.
  if (path.rfind("/zucexp/", 0) == 0) {
    ServeStatic(ex);
  } else if (path == "/score") {
    ServeScore(ex);
  } else if (path == "/api.php") {
    if (!ex.query_ok) {
      ex.SendError(kErrBadParameter, ex.problem);
    } else {
      ServePassport(ex);
    }
  } else if (path == "/" || path == "/index.php" || path.rfind("/wanted/proxy/", 0) == 0) {
    if (req.method != "GET") {
      ex.SendHttp(405, "<html><body>method not allowed</body></html>");
    } else if (!ex.query_ok) {
      ex.SendError(kErrBadParameter, ex.problem);
    } else {
      ServeMember(ex);
    }
  } else {
    ex.SendHttp(404, "<html><body>not found</body></html>");
  }
  Finish(ex);
}

// The last step of each path through Handle, to be called once. The time includes injected latency
// but not the library's writing of the reply, which follows the handler. Printing has to precede
// the move into the log.
void CMemberService::Finish(Exchange& ex) {
  ex.entry.elapsed_us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - ex.start)
                            .count();
  if (config_.request_printer != nullptr) config_.request_printer->Print(ex.entry);
  log_.Add(std::move(ex.entry));
}

// On false the error reply has already been set, so the caller must simply return. A missing
// cookie, several cookie headers, an unknown cookie and another account's cookie share one error
// code and differ in the message.
bool CMemberService::CheckCookie(Exchange& ex, const std::string& zid) {
  if (!ex.req.has_header("Cookie")) {
    ex.SendError(kErrNotSignedIn, "no cookie");
    return false;
  }
  // get_header_value returns a single header, so with two of them it would be unclear which
  // account was meant.
  if (ex.req.get_header_value_count("Cookie") != 1) {
    ex.SendError(kErrNotSignedIn, "more than one cookie header");
    return false;
  }
  const auto user = state_->FindByCookie(ex.req.get_header_value("Cookie"));
  if (!user) {
    ex.SendError(kErrNotSignedIn, "cookie names no user");
    return false;
  }
  // Recorded before the accounts are compared, so the log shows whose cookie came even when it is
  // refused.
  ex.entry.cookie = "user:" + user->zid;
  if (user->zid != zid) {
    ex.SendError(kErrNotSignedIn, "cookie belongs to another account");
    return false;
  }
  return true;
}

// Checks run from the outside in: method, app, path, appkey, signature, common parameters, cookie,
// cookie values. The first failure decides the error code, so reordering changes what clients see.
// The state is called after the last check has passed.
void CMemberService::ServeMember(Exchange& ex) {
  const std::string* method = ex.Param("method");
  if (method == nullptr) return ex.SendError(kErrBadParameter, "no method");
  const std::string service = ServiceOfMethod(*method);
  // The prefix alone is not enough: "Exp.other" maps to a service too, and is refused because it
  // is not in this list.
  static const std::set<std::string> kMethods = {"Exp.getUserExp",
                                                 "Publish.getVer",
                                                 "Task.setUserTaskDone",
                                                 "Task.getUserTasksState",
                                                 "Privilege.addUserPrivilege",
                                                 "Privilege.setUserPrivilegeState",
                                                 "Privilege.getUserPrivileges",
                                                 "Track.getUserTrack",
                                                 "Track.addUserTrack",
                                                 "Profile.getUserProfile",
                                                 "Profile.setUserProfile",
                                                 "Profile.addUserProfile"};
  if (service.empty() || kMethods.count(*method) == 0) {
    return ex.SendError(kErrUnknownMethod, "unknown method");
  }
  const std::string* app = ex.Param("app");
  if (app == nullptr) return ex.SendError(kErrBadParameter, "no app");

  // The path must be the method's own endpoint, directly or through the proxy.
  const std::string& path = ex.req.path;
  // For app "tolv", a Task method is served on "/index.php" or
  // "/wanted/proxy/tolv/task/index.php", and a Publish method on "/" or
  // "/wanted/proxy/tolv/popup/". As the prefix is built from `app`, a proxy path of another app
  // does not match.
  bool path_ok = false;
  if (path == "/") {
    path_ok = service == "popup";
  } else if (path == "/index.php") {
    path_ok = service != "popup";
  } else {
    const std::string proxy = "/wanted/proxy/" + *app + "/";
    path_ok = path.rfind(proxy, 0) == 0 &&
              path.substr(proxy.size()) == (service == "popup" ? "popup/" : service + "/index.php");
  }
  if (!path_ok) return ex.SendError(kErrUnknownMethod, "method not served on this path");

  std::string key;
  std::string appkey;
  // The popup service has one key and one appkey for all products, so the product needs its own
  // check. For the others the key lookup by product and service does that job; "tolv" with "exp"
  // expects the appkey "tolv_exp_client".
  if (service == "popup") {
    appkey = "tolv_popup_client";
    key = settings_->popup_key();
    if (!settings_->HasProduct(*app)) return ex.SendError(kErrBadSignature, "unknown app");
  } else {
    appkey = *app + "_" + service + "_client";
    if (!settings_->ServiceKey(*app, service, &key)) {
      return ex.SendError(kErrBadSignature, "unknown app");
    }
  }
  const std::string* sent_appkey = ex.Param("appkey");
  if (sent_appkey == nullptr || *sent_appkey != appkey) {
    return ex.SendError(kErrBadSignature, "wrong appkey");
  }
  std::string guid;
  // Also yields the guid that the reply must repeat, which is why it is kept until the end.
  if (!CheckGuid(ex.raw_query, key, &ex.entry, &guid)) {
    return ex.SendError(kErrBadSignature, "signature mismatch");
  }
  const std::string* zid = ex.Param("zid");
  const std::string* rand = ex.Param("rand");
  const std::string* ver = ex.Param("ver");
  if (zid == nullptr || zid->empty() || rand == nullptr || !IsSignedDecimal(*rand) ||
      ver == nullptr || !IsVersionText(*ver)) {
    return ex.SendError(kErrBadParameter, "common parameters missing or malformed");
  }
  if (!CheckCookie(ex, *zid)) return;
  const std::string* qc = ex.Param("qc");
  const std::string* tc = ex.Param("tc");
  // Sending either value obliges the client to send both and have them match the account. With the
  // switch on, sending neither is refused too. The switch is atomic because a control call may
  // flip it meanwhile.
  if (qc != nullptr || tc != nullptr || demand_cookie_params_.load()) {
    if (qc == nullptr || tc == nullptr) {
      return ex.SendError(kErrCookieParams, "cookie values required");
    }
    const auto user = state_->FindByZid(*zid);
    if (!user || user->q != *qc || user->t != *tc) {
      return ex.SendError(kErrNotSignedIn, "cookie values do not match");
    }
  }
  Json::Value reply = state_->Call(*method, *zid, *app, ex.by_name);
  // Set after the call, so these two replace members of the same name in its result. The time
  // comes from the state's clock and not from NowMs.
  reply["time"] = static_cast<Json::Int64>(state_->Now());
  reply["guid"] = guid;
  ex.SendJson(std::move(reply));
}

// GET reads a score and needs a signed query, a score sign and the account's cookie. POST changes
// it and relies on the score sign in the form, refusing both a query and a cookie. One key serves
// the guid and the score sign.
void CMemberService::ServeScore(Exchange& ex) {
  const std::string& key = settings_->score_key();
  if (ex.req.method == "GET") {
    if (!ex.query_ok) return ex.SendError(kErrBadParameter, ex.problem);
    const std::string* appkey = ex.Param("appkey");
    const std::string* app = ex.Param("app");
    if (app == nullptr || !settings_->HasProduct(*app) || appkey == nullptr ||
        *appkey != "tolv90") {
      return ex.SendError(kErrBadSignature, "wrong app or appkey");
    }
    std::string guid;
    if (!CheckGuid(ex.raw_query, key, &ex.entry, &guid)) {
      return ex.SendError(kErrBadSignature, "signature mismatch");
    }
    const std::string* zid = ex.Param("zid");
    const std::string* level = ex.Param("level");
    const std::string* sign = ex.Param("sign");
    const std::string* rand = ex.Param("rand");
    const std::string* ver = ex.Param("ver");
    if (zid == nullptr || zid->empty() || level == nullptr || !IsSignedDecimal(*level) ||
        sign == nullptr || rand == nullptr || !IsSignedDecimal(*rand) || ver == nullptr ||
        !IsVersionText(*ver)) {
      return ex.SendError(kErrBadParameter, "parameters missing or malformed");
    }
    // The sign covers level and zid and is compared without regard to letter case. A failure
    // overwrites the mark in the log, since the guid check before it had succeeded.
    if (!platform::EqualsNoCase(ScoreSignature(Atoi(*level), *zid, key), *sign)) {
      ex.entry.signature = "bad";
      return ex.SendError(kErrBadSignature, "score sign mismatch");
    }
    if (!CheckCookie(ex, *zid)) return;
    Json::Value reply = state_->GetScore(*zid);
    reply["guid"] = guid;
    return ex.SendJson(std::move(reply));
  }
  if (ex.req.method != "POST")
    return ex.SendHttp(405, "<html><body>method not allowed</body></html>");
  if (!ex.raw_query.empty()) return ex.SendError(kErrBadParameter, "score write takes no query");
  Pairs form;
  std::string problem;
  // A multipart body arrives already split by the library; any other body is parsed as a
  // URL-encoded form. Both end in the same list, so the checks that follow apply alike.
  if (ex.req.is_multipart_form_data()) {
    for (const auto& [name, part] : ex.req.files) form.emplace_back(name, part.content);
  } else if (!ParseForm(ex.req.body, &form, &problem)) {
    return ex.SendError(kErrBadParameter, problem);
  }
  std::map<std::string, std::string> fields;
  for (const auto& [name, value] : form) {
    // Logged before it is judged, so the field that causes a refusal is visible in the log.
    // emplace reports a repeated name by returning false, and the first value is not overwritten.
    ex.entry.form.emplace_back(name, value);
    if (!fields.emplace(name, value).second || !IsValidUtf8(value)) {
      return ex.SendError(kErrBadParameter, "repeated or invalid form field");
    }
  }
  if (ex.req.has_header("Cookie")) return ex.SendError(kErrBadParameter, "unexpected cookie");
  const auto field = [&fields](const char* name) -> const std::string* {
    const auto found = fields.find(name);
    return found == fields.end() ? nullptr : &found->second;
  };
  const std::string* zid = field("zid");
  const std::string* level = field("level");
  const std::string* sign = field("sign");
  const std::string* rand = field("rand");
  if (zid == nullptr || level == nullptr || !IsSignedDecimal(*level) || sign == nullptr ||
      rand == nullptr || !IsSignedDecimal(*rand)) {
    return ex.SendError(kErrBadParameter, "form fields missing or malformed");
  }
  if (!platform::EqualsNoCase(ScoreSignature(Atoi(*level), *zid, key), *sign)) {
    ex.entry.signature = "bad";
    return ex.SendError(kErrBadSignature, "score sign mismatch");
  }
  // The write has no guid, so the score sign alone earns this mark. The account is looked up
  // afterwards, which means an unknown zid is reported only to a caller with a valid sign.
  ex.entry.signature = "ok";
  if (!state_->FindByZid(*zid)) return ex.SendError(kErrNotSignedIn, "unknown account");
  ex.SendJson(state_->UpgradeScore(*zid, Atoi(*level)));
}

// Answers one fixed hub call about the accounts in `zids`. It checks no signature, so the log mark
// stays "none", and a cookie is refused. A wrong o, m or grpKey is an unknown method; a missing
// zids, iconType or from is a bad parameter.
void CMemberService::ServePassport(Exchange& ex) {
  if (ex.req.method != "GET")
    return ex.SendHttp(405, "<html><body>method not allowed</body></html>");
  const auto is = [&ex](const char* name, const char* value) {
    const std::string* found = ex.Param(name);
    return found != nullptr && *found == value;
  };
  if (!is("o", "HubApi") || !is("m", "getDescInfoByGrpkey") || !is("grpKey", "gamevip")) {
    return ex.SendError(kErrUnknownMethod, "unknown hub call");
  }
  const std::string* zids = ex.Param("zids");
  if (zids == nullptr || zids->empty()) return ex.SendError(kErrBadParameter, "no zids");
  // The icon type and the caller's tag are part of every hub call.
  const std::string* from = ex.Param("from");
  if (!is("iconType", "0") || from == nullptr || from->empty()) {
    return ex.SendError(kErrBadParameter, "iconType or from missing");
  }
  if (ex.req.has_header("Cookie")) return ex.SendError(kErrBadParameter, "unexpected cookie");
  ex.SendJson(state_->VipInfo(*zids));
}

void CMemberService::ServeStatic(Exchange& ex) {
  if (ex.req.method != "GET")
    return ex.SendHttp(405, "<html><body>method not allowed</body></html>");
  // "/zucexp/<key>/2.0/<file>"
  const std::string rest = ex.req.path.substr(8);
  // For "/zucexp/tolv/2.0/a.js" the rest is "tolv/2.0/a.js": the slash is at 4, the product is
  // "tolv" and the file name starts at 4 + 5 = 9. A match of the five characters also proves that
  // the later substr is within range.
  const size_t slash = rest.find('/');
  if (slash == std::string::npos || rest.compare(slash, 5, "/2.0/") != 0) {
    return ex.SendHttp(404, "<html><body>not found</body></html>");
  }
  if (ex.req.has_header("Cookie")) {
    return ex.SendHttp(400, "<html><body>catalogue files take no cookie</body></html>");
  }
  // An unknown product and an unknown file both leave a null body and give the same 404.
  const CProductCatalogue* product = catalogue_->Find(rest.substr(0, slash));
  const std::string* body = product != nullptr ? product->File(rest.substr(slash + 5)) : nullptr;
  if (body == nullptr) return ex.SendHttp(404, "<html><body>not found</body></html>");
  ex.entry.status = 200;
  ex.res.status = 200;
  ex.res.set_content(*body, "application/javascript; charset=utf-8");
}

// Lets a local test driver steer the service: fault rules, log, state, clock and the cookie-values
// switch. Replies start as {"ok": true}; the "log" and "state" commands replace that object with
// their own.
void CMemberService::HandleControl(const httplib::Request& req, httplib::Response& res) {
  // The loopback address as IPv4, as IPv6, and as IPv4 seen through an IPv6 socket.
  const bool loopback = req.remote_addr == "127.0.0.1" || req.remote_addr == "::1" ||
                        req.remote_addr == "::ffff:127.0.0.1";
  Json::Value reply(Json::objectValue);
  reply["ok"] = true;
  res.status = 200;
  const auto param = [&req](const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
  };
  // The fallback covers a missing or empty parameter. Text without digits gives 0 instead, so
  // count=abc becomes 0 and is then raised to 1.
  const auto number = [&param](const char* name, int fallback) {
    const std::string text = param(name);
    return text.empty() ? fallback : Atoi(text);
  };
  // 11 is the length of "/__control/", so "/__control/log/clear" leaves "log/clear".
  const std::string what = req.path.substr(11);
  if (!loopback) {
    res.status = 403;
    reply["ok"] = false;
  } else if (what == "latency") {
    if (!faults_.SetLatency(param("method"), param("path"), std::max(0, number("ms", 0)))) {
      res.status = 400;
      reply["ok"] = false;
      reply["error"] = "too many latency rules";
    }
  } else if (what == "fail") {
    const FaultKind kind = ParseFaultKind(param("kind"));
    if (kind == FaultKind::kNone) {
      res.status = 400;
      reply["ok"] = false;
      reply["error"] = "unknown kind";
    } else if (!faults_.AddFault(param("method"), param("path"), kind, number("code", 1),
                                 std::max(1, number("count", 1)), number("each", 0) != 0)) {
      res.status = 400;
      reply["ok"] = false;
      reply["error"] = "too many fault rules";
    }
  } else if (what == "clear-faults") {
    faults_.Clear();
  } else if (what == "reset") {
    faults_.Clear();
    state_->Reset();
    log_.Clear();
    // Returns to the configured value, which need not be false.
    demand_cookie_params_ = config_.demand_cookie_params;
  } else if (what == "log") {
    // Clamped before the cast, because -1 would turn into a huge unsigned number. The in-flight
    // count added next does not include this control call.
    reply = log_.Read(static_cast<uint64_t>(std::max(0, number("since", 0))));
    reply["in_flight"] = in_flight_.load();
  } else if (what == "log/clear") {
    log_.Clear();
  } else if (what == "state") {
    reply = state_->Dump(param("zid"), param("app").empty() ? "tolv" : param("app"));
  } else if (what == "vip") {
    Json::Value entry;
    // The request body takes precedence over the "entry" parameter. SetVip is not reached when the
    // JSON fails to parse, so a bad text changes nothing.
    if (!ParseJson(req.body.empty() ? param("entry") : req.body, &entry) ||
        !state_->SetVip(param("zid"), entry)) {
      res.status = 400;
      reply["ok"] = false;
    }
  } else if (what == "config") {
    // Without the parameter this merely reports the current value.
    if (req.has_param("demand_cookie_params")) {
      demand_cookie_params_ = number("demand_cookie_params", 0) != 0;
    }
    reply["demand_cookie_params"] = demand_cookie_params_.load();
  } else if (what == "clock") {
    // A missing offset reads as 0.
    state_->SetClockOffset(Atoi(param("offset")));
  } else {
    res.status = 404;
    reply["ok"] = false;
  }
  res.set_content(WriteJson(reply), kJsonType);
}

}  // namespace member_service
