// vekexp demo: the whole life of a member against a local member service,
// as a host of the suite lives it. The library is loaded through its public
// headers; everything it publishes is read back as another process would.
#pragma once

#include <string>
#include <vector>

#include "catalogue_view.h"
#include "client_window.h"
#include "console.h"
#include "demo_home.h"
#include "exp_login_library.h"
#include "member_service_process.h"
#include "message_loop.h"
#include "shared_properties.h"
#include "tolvid/records.h"

namespace vekexp {

struct DemoOptions {
  std::string home;        // empty: a temporary folder
  std::string library;     // empty: beside vekexp
  int port = 0;            // the member service's port (0: a free one)
  int timeout_ms = 20000;  // the longest wait for one answer
};

class DemoRun {
 public:
  DemoRun(const DemoOptions& options, const Console& console)
      : options_(options), console_(console) {}
  DemoRun(const DemoRun&) = delete;
  DemoRun& operator=(const DemoRun&) = delete;

  // Runs every step; 0 when each one succeeded, 1 otherwise.
  int Run();

 private:
  bool PrepareHome();
  bool StartService();
  bool LoadLibrary();
  bool StartInstance();
  bool SignIn();
  void ShowMember(const char* kind, const std::string& title);
  void ShowCatalogue();
  bool Award();
  bool Privilege();
  bool Profile();
  bool SignOut();
  void StopAll();

  // Waits, pumping, for the client window to receive `code`.
  std::optional<Notification> Await(uint32_t code);
  // Sends a request from the client window to the instance's window.
  bool Request(uint32_t code, const std::string& record);
  // Shows the requests the member service received since the last call.
  void ShowServiceRequests();
  // Records a failed step and says why.
  bool Fail(const std::string& step, const std::string& what, const std::string& fix);

  DemoOptions options_;
  const Console& console_;
  DemoHome home_;
  MemberServiceProcess service_;
  ExpLoginLibrary library_;
  SharedProperties properties_;
  ClientWindow client_;
  CatalogueView catalogue_;
  tolvid::UserAccountRecord user_record_{};
  MessageLoop loop_;
  bool started_ = false;
  bool signed_in_ = false;
  VekHwnd instance_window_ = 0;
  std::string account_id_;
  uint64_t log_next_ = 0;
  std::vector<std::string> failed_;
};

}  // namespace vekexp
