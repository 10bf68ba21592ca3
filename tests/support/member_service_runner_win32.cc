// The member-service runner of the Windows build: the Linux member service
// runs through the member-service broker of the ctest fixture, whose port is
// in VEK_MEMBER_SERVICE_BROKER_PORT_FILE. One broker connection per running
// service; when this process dies the connection closes and the service ends.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "member_service_runner.h"
#include "test_env.h"

#ifndef VEK_MEMBER_SERVICE_BROKER_PORT_FILE
#error "VEK_MEMBER_SERVICE_BROKER_PORT_FILE must be defined"
#endif
#ifndef VEK_MEMBER_SERVICE_PATH
#error "VEK_MEMBER_SERVICE_PATH must be defined"
#endif

namespace vektest {
namespace {

// The broker waits up to 10 s for the service at start and at stop.
constexpr DWORD kReplyTimeoutMs = 30000;
constexpr size_t kMaxLine = 4096;

std::string NewFolder() {
  static std::atomic<int> counter{0};
  const std::string path = TempRoot() + "/member-service-" + std::to_string(counter.fetch_add(1));
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return ec ? std::string() : path;
}

bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

int BrokerPort() {
  std::ifstream in(VEK_MEMBER_SERVICE_BROKER_PORT_FILE);
  int port = 0;
  if (!(in >> port) || port <= 0 || port > 65535) return 0;
  return port;
}

SOCKET ConnectToBroker() {
  const int port = BrokerPort();
  if (port == 0 || !StartWinsock()) return INVALID_SOCKET;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  const DWORD timeout = kReplyTimeoutMs;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

bool SendAll(SOCKET s, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const int n = send(s, text.data() + sent, static_cast<int>(text.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// One reply line of the broker (without '\n'); "" on an error or timeout.
// The broker sends nothing between replies, so reading byte by byte keeps
// nothing of a later one.
std::string ReadReply(SOCKET s) {
  std::string line;
  for (;;) {
    char c;
    const int n = recv(s, &c, 1, 0);
    if (n != 1) return {};
    if (c == '\n') return line;
    if (line.size() >= kMaxLine) return {};
    line += c;
  }
}

// Sends `request`; true when the reply is "<word>" or "<word> <rest>", with
// `rest` set.
bool Ask(SOCKET s, const std::string& request, const std::string& word, std::string* rest) {
  if (!SendAll(s, request + "\n")) return false;
  const std::string reply = ReadReply(s);
  if (reply == word) {
    rest->clear();
    return true;
  }
  if (reply.rfind(word + " ", 0) != 0) return false;
  *rest = reply.substr(word.size() + 1);
  return true;
}

}  // namespace

std::string MemberServicePath() { return VEK_MEMBER_SERVICE_PATH; }

MemberServiceRunner::~MemberServiceRunner() { Stop(); }

std::string MemberServiceRunner::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

bool MemberServiceRunner::Start(const std::vector<std::string>& args) {
  if (pid_ != 0) return false;
  std::vector<std::string> argv;
  if (std::find(args.begin(), args.end(), "--port") == args.end()) {
    argv.insert(argv.end(), {"--port", "0"});
  }
  const bool own_config = std::find(args.begin(), args.end(), "--deploy-config") != args.end();
  deploy_config_.clear();
  if (!own_config) {
    const std::string folder = NewFolder();
    if (folder.empty()) return false;
    deploy_config_ = folder + "/tolvid_deploy.ini";
    argv.push_back("--write-deploy-config");
    argv.push_back(deploy_config_);
  }
  argv.insert(argv.end(), args.begin(), args.end());
  for (const std::string& arg : argv) {
    if (arg.find('\n') != std::string::npos || arg.size() + 4 > kMaxLine) return false;
  }

  const SOCKET s = ConnectToBroker();
  if (s == INVALID_SOCKET) {
    std::fprintf(stderr,
                 "no member-service broker at the port in %s: the test needs the ctest fixture "
                 "vek_member_service_broker and the Linux build's member-service-broker\n",
                 VEK_MEMBER_SERVICE_BROKER_PORT_FILE);
    return false;
  }
  bool sent = true;
  for (const std::string& arg : argv) sent = sent && SendAll(s, "arg " + arg + "\n");
  std::string started;
  int port = 0;
  long long pid = 0;
  if (sent && Ask(s, "start", "started", &started)) {
    char* end = nullptr;
    port = static_cast<int>(std::strtol(started.c_str(), &end, 10));
    pid = std::strtoll(end, nullptr, 10);
  }
  if (port <= 0 || pid <= 0) {
    closesocket(s);
    return false;
  }
  channel_ = static_cast<std::intptr_t>(s);
  port_ = port;
  pid_ = static_cast<pid_t>(pid);
  return true;
}

int MemberServiceRunner::Stop() {
  if (pid_ == 0) return -1;
  const SOCKET s = static_cast<SOCKET>(channel_);
  std::string stopped;
  int status = -1;
  if (Ask(s, "stop", "stopped", &stopped)) status = std::atoi(stopped.c_str());
  // Closing the connection also ends a service the broker could not stop.
  closesocket(s);
  channel_ = -1;
  pid_ = 0;
  port_ = 0;
  return status;
}

bool MemberServiceRunner::Kill() {
  if (pid_ == 0) return false;
  std::string rest;
  return Ask(static_cast<SOCKET>(channel_), "kill", "killed", &rest);
}

}  // namespace vektest
