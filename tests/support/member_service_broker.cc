// member-service-broker: runs the Linux member service for test programs
// that run under Wine. A Windows process can start a Linux program but gets
// neither its standard handles nor its exit status, so the tests ask this
// program over loopback instead.
//
//   member-service-broker start <member-service> <folder>
//     binds a loopback port, writes <folder>/port and <folder>/pid, and
//     serves in the background (log in <folder>/broker.log);
//   member-service-broker stop <folder>
//     ends the broker of <folder>; the services it runs end with it, as their
//     standard input closes.
//
// One member service per client connection. Requests and replies are lines:
//   arg <text>   adds an argument ("X:\..." and "X:/..." name the Unix path
//                the Wine prefix maps drive X to)
//   start        runs the service with --stop-on-stdin-eof and the arguments;
//                "started <port> <pid>" once it prints its listening line
//   kill         SIGKILL to the service; "killed"
//   stop         SIGTERM, waits (then SIGKILL); "stopped <waitpid status>"
// Any failure gets "error <reason>". When the connection closes the broker
// closes the service's standard input, so the service ends by itself.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxArgs = 256;
constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 10000;

// The Unix folder of the Wine prefix's drive links.
std::string DosDevices() {
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && prefix[0] == '/') {
    return std::string(prefix) + "/dosdevices/";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.wine/dosdevices/";
}

// "X:\a\b" or "X:/a/b" as the Unix path under the prefix's drive link;
// anything else unchanged.
std::string MapArgument(const std::string& arg) {
  const bool drive_path = arg.size() >= 3 && std::isalpha(static_cast<unsigned char>(arg[0])) &&
                          arg[1] == ':' && (arg[2] == '\\' || arg[2] == '/');
  if (!drive_path) return arg;
  std::string unix_path = DosDevices();
  unix_path += static_cast<char>(std::tolower(static_cast<unsigned char>(arg[0])));
  unix_path += ':';
  for (size_t i = 2; i < arg.size(); ++i) unix_path += arg[i] == '\\' ? '/' : arg[i];
  return unix_path;
}

bool SendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads lines of at most kMaxLine bytes from a descriptor.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line without its '\n'; false at the end, on an error, on an
  // over-long line, or when `timeout_ms` (>= 0) passes first.
  bool Next(std::string* line, int timeout_ms = -1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        *line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line->size() <= kMaxLine;
      }
      if (buffer_.size() > kMaxLine) return false;
      int wait = -1;
      if (timeout_ms >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        wait = static_cast<int>(left);
      }
      pollfd p{fd_, POLLIN, 0};
      const int ready = poll(&p, 1, wait);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char chunk[1024];
      const ssize_t n = read(fd_, chunk, sizeof(chunk));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// Waits up to `timeout_ms` for `pid` to end; true with `status` set when it did.
bool WaitForExit(pid_t pid, int timeout_ms, int* status) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int ready;
    do {
      ready = poll(&p, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    close(pidfd);
    if (ready <= 0) return false;
    return waitpid(pid, status, 0) == pid;
  }
  // No pidfd on this kernel: check at short intervals.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The member service of one connection.
class Service {
 public:
  explicit Service(std::string program) : program_(std::move(program)) {}
  ~Service() { End(false); }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  bool running() const { return pid_ > 0; }

  // Runs the service; the reply line.
  std::string Start(const std::vector<std::string>& args) {
    if (running()) return "error already started";
    std::vector<std::string> argv = {program_, "--stop-on-stdin-eof"};
    for (const std::string& arg : args) argv.push_back(MapArgument(arg));
    int out_pipe[2];
    int in_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return "error pipe";
    if (pipe2(in_pipe, O_CLOEXEC) != 0) {
      close(out_pipe[0]);
      close(out_pipe[1]);
      return "error pipe";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    std::vector<char*> raw;
    for (std::string& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(in_pipe[0]);
    if (spawned != 0) {
      close(out_pipe[0]);
      close(in_pipe[1]);
      return std::string("error spawn: ") + std::strerror(spawned);
    }
    pid_ = pid;
    stdin_fd_ = in_pipe[1];
    std::string line;
    LineReader reader(out_pipe[0]);
    const bool got = reader.Next(&line, kStartTimeoutMs);
    close(out_pipe[0]);
    const std::string prefix = "listening on 127.0.0.1:";
    const int port =
        got && line.rfind(prefix, 0) == 0 ? std::atoi(line.c_str() + prefix.size()) : 0;
    if (port <= 0 || port > 65535) {
      End(true);
      return "error the service did not start";
    }
    return "started " + std::to_string(port) + " " + std::to_string(pid_);
  }

  std::string Kill() {
    if (!running()) return "error not running";
    kill(pid_, SIGKILL);
    return "killed";
  }

  std::string Stop() {
    if (!running()) return "error not running";
    return "stopped " + std::to_string(End(true));
  }

  // Ends the service: SIGTERM when `terminate`, else the end of its standard
  // input; SIGKILL when it outlives the wait. The waitpid status.
  int End(bool terminate) {
    if (!running()) return -1;
    if (terminate) kill(pid_, SIGTERM);
    if (stdin_fd_ >= 0) close(stdin_fd_);
    stdin_fd_ = -1;
    int status = -1;
    if (!WaitForExit(pid_, kStopTimeoutMs, &status)) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = 0;
    return status;
  }

 private:
  std::string program_;
  pid_t pid_ = 0;
  int stdin_fd_ = -1;
};

void ServeConnection(int fd, std::string program) {
  Service service(std::move(program));
  std::vector<std::string> args;
  LineReader reader(fd);
  std::string line;
  while (reader.Next(&line)) {
    std::string reply;
    if (line.rfind("arg ", 0) == 0) {
      if (args.size() >= kMaxArgs) {
        reply = "error too many arguments";
      } else {
        args.push_back(line.substr(4));
        continue;
      }
    } else if (line == "start") {
      reply = service.Start(args);
      args.clear();
    } else if (line == "kill") {
      reply = service.Kill();
    } else if (line == "stop") {
      reply = service.Stop();
    } else {
      reply = "error unknown request";
    }
    if (!SendAll(fd, reply + "\n")) break;
  }
  close(fd);
  // `service` closes the standard input of what still runs and reaps it.
}

int Serve(int listener, const std::string& program) {
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
      std::perror("accept");
      return 1;
    }
    try {
      std::thread(ServeConnection, fd, program).detach();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "no thread for a connection: %s\n", e.what());
      close(fd);
    }
  }
}

bool WriteFileAtomically(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(part.c_str(), path.c_str()) == 0;
}

// The broker recorded in `folder` when it still runs (its command line names
// this program), else 0.
pid_t RecordedBroker(const std::string& folder) {
  std::ifstream in(folder + "/pid");
  long pid = 0;
  if (!(in >> pid) || pid <= 1) return 0;
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  return text.find("member-service-broker") != std::string::npos ? static_cast<pid_t>(pid) : 0;
}

int StopBroker(const std::string& folder) {
  if (const pid_t pid = RecordedBroker(folder); pid != 0) kill(pid, SIGTERM);
  std::remove((folder + "/pid").c_str());
  std::remove((folder + "/port").c_str());
  return 0;
}

int StartBroker(const std::string& program, const std::string& folder) {
  if (access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr,
                 "no Linux member service at %s: build it first "
                 "(cmake --build --preset default --target member-service)\n",
                 program.c_str());
    return 1;
  }
  StopBroker(folder);  // one left by an interrupted run
  mkdir(folder.c_str(), 0755);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("member-service-broker: listen");
    return 1;
  }
  const int log =
      open((folder + "/broker.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log < 0 || null < 0) {
    std::perror("member-service-broker: log");
    return 1;
  }
  const pid_t child = fork();
  if (child < 0) {
    std::perror("member-service-broker: fork");
    return 1;
  }
  if (child == 0) {
    // The broker outlives the fixture's command and holds none of its pipes.
    setsid();
    dup2(null, STDIN_FILENO);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    signal(SIGPIPE, SIG_IGN);
    return Serve(listener, program);
  }
  const bool written =
      WriteFileAtomically(folder + "/pid", std::to_string(child) + "\n") &&
      WriteFileAtomically(folder + "/port", std::to_string(ntohs(address.sin_port)) + "\n");
  if (!written) {
    kill(child, SIGTERM);
    std::fprintf(stderr, "member-service-broker: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "start") == 0) return StartBroker(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "stop") == 0) return StopBroker(argv[2]);
  std::fprintf(stderr,
               "usage: member-service-broker start <member-service> <folder>\n"
               "       member-service-broker stop <folder>\n");
  return 2;
}
