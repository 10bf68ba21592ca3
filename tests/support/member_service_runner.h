// Test support: runs the local member service for a test. Start() launches it
// on a free loopback port with a fresh deployment-settings file and waits for
// its "listening on 127.0.0.1:<port>" line; Stop() (or the destructor) ends
// it by its process id with SIGTERM. The service also ends by itself when the
// test process dies, since it watches the pipe on its standard input.
// Programs of the Windows build run the Linux service through the
// member-service broker (member_service_broker.cc), which holds that pipe
// while the test holds its connection; folder arguments in Windows form
// ("C:\x" or "C:/x") reach the service as the Unix paths Wine maps them to.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vektest {

// The member-service program of this build.
std::string MemberServicePath();

class MemberServiceRunner {
 public:
  MemberServiceRunner() = default;
  ~MemberServiceRunner();
  MemberServiceRunner(const MemberServiceRunner&) = delete;
  MemberServiceRunner& operator=(const MemberServiceRunner&) = delete;

  // Starts the service with `args` added to "--port 0" and, unless `args`
  // hold "--deploy-config", "--write-deploy-config <file>" in a new folder of
  // the test's temporary root. Waits up to 10 s for the listening line; false
  // (with the service stopped) when it does not come.
  bool Start(const std::vector<std::string>& args = {});

  // Sends SIGTERM and waits up to 10 s for the process to end (then kills
  // it). Returns the exit status as waitpid reports it, or -1 when nothing
  // ran.
  int Stop();

  // Ends the service at once with SIGKILL, without waiting; Stop() then
  // reports that status. False when nothing runs.
  bool Kill();

  // The bound port (0 before Start succeeded).
  int port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string base_url() const;
  // The deployment-settings file the service wrote, as this process names it
  // (empty when the test gave its own with "--deploy-config").
  const std::string& deploy_config() const { return deploy_config_; }
  // The process id (0 when not running); on Windows the Linux process id,
  // for messages only.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
  // Linux: the write end of the service's standard input; Windows: the
  // socket of the broker connection.
  std::intptr_t channel_ = -1;
  std::string deploy_config_;
};

}  // namespace vektest
