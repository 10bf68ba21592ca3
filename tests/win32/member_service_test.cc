// A Windows process reaches the Linux build of the member service over
// loopback through VekNetUL.dll: the static catalogue arrives whole and
// parses with the cross-built JsonCpp, and a header the service refuses on
// catalogue files gets its refusal.
#include <gtest/gtest.h>
#include <json/json.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "abi/netul_abi.h"

namespace {

// Holds the outcome of one request. The callback fills the public fields under the lock and the
// test reads them after Wait, so an object serves a single request: kind_ is not reset.
class OneEvent : public netul::IHttpTaskCallback {
 public:
  int OnEvent(netul::IHttpRequest*, const netul::HttpEvent* event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    kind_ = event->kind;
    status_ = event->http_status;
    body_.assign(event->body, event->body_size);
    done_.notify_all();
    return 0;
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A kind_ of 0 stands for no event yet; the predicate also covers an event that arrived before
    // the wait began.
    return done_.wait_for(lock, std::chrono::seconds(20), [this] { return kind_ != 0; });
  }
  int kind_ = 0;
  int status_ = 0;
  std::string body_;

 private:
  std::mutex mutex_;
  std::condition_variable done_;
};

class LinuxMemberService : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream port_file(std::string(VEK_MEMBER_SERVICE_FOLDER) + "/port");
    // Extraction fails on a missing file as well as on one without a number.
    ASSERT_TRUE(port_file >> port_) << "the fixture did not start the service";
    module_ = LoadLibraryA(VEK_NETUL_MODULE);
    ASSERT_NE(module_, nullptr);
    auto init = reinterpret_cast<netul::HttpInitFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "HttpInit")));
    uninit_ = reinterpret_cast<netul::HttpUninitFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "HttpUninit")));
    ASSERT_NE(init, nullptr);
    // Checked before init runs, so whenever network_ is set TearDown has a function to end it
    // with.
    ASSERT_NE(uninit_, nullptr);
    network_ = init();
    ASSERT_NE(network_, nullptr);
  }
  void TearDown() override {
    // Runs even when SetUp stopped at a failed assertion, hence the null checks. The network must
    // end before the library holding its code is unloaded.
    if (network_ != nullptr) uninit_(network_);
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // A failed ASSERT here only leaves Get, not the test; the caller notices through the event's
  // kind_.
  void Get(const std::string& path, const char16_t* cookie, OneEvent* event) {
    netul::IHttpRequest* request = network_->CreateRequest();
    ASSERT_NE(request, nullptr);
    request->SetCallback(event);
    if (cookie != nullptr) {
      ASSERT_NE(request->AddHeader(u"Cookie", cookie), 0);
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
    // Widening char by char is enough because the URL is plain ASCII.
    ASSERT_NE(request->Send(0, std::u16string(url.begin(), url.end()).c_str()), 0);
    // The event usually lives on the test's stack, so Get waits for the callback before it
    // returns.
    EXPECT_TRUE(event->Wait());
    request->Release();
  }

  int port_ = 0;
  HMODULE module_ = nullptr;
  netul::HttpUninitFn uninit_ = nullptr;
  netul::IHttpNetwork* network_ = nullptr;
};

TEST_F(LinuxMemberService, StaticCatalogueArrivesWholeAndParses) {
  OneEvent levels;
  Get("/zucexp/tolv/2.0/level.js", nullptr, &levels);
  ASSERT_EQ(levels.kind_, netul::kHttpEventFinished);
  EXPECT_EQ(levels.status_, 200);
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream body(levels.body_);
  ASSERT_TRUE(Json::parseFromStream(builder, body, &root, &errors)) << errors;
  // Checked first because JsonCpp does not allow indexing a value of another type by position.
  ASSERT_TRUE(root["data"].isArray());
  EXPECT_EQ(root["data"].size(), 7u);  // the fixture's --levels 7
  EXPECT_EQ(root["data"][3]["exp"].asInt(), 90);

  OneEvent refused;
  Get("/zucexp/tolv/2.0/level.js", u"k=v", &refused);
  // An HTTP refusal is still a completed exchange: the kind is finished and only the status, 400,
  // tells it apart.
  EXPECT_EQ(refused.kind_, netul::kHttpEventFinished);
  EXPECT_EQ(refused.status_, 400);
}

}  // namespace
