// A writer process of the shared property store killed inside a batch: none
// of its open batch is visible, every batch it ended is whole, another writer
// process and a reader in this process carry on meanwhile, and the store
// takes new writers and writes afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "abi/share_data_abi.h"
#include "child_process.h"
#include "platform/text.h"
#include "support/share_data.h"
#include "test_env.h"

#ifndef VEK_STORE_WRITER
#error "VEK_STORE_WRITER must be defined"
#endif

namespace reltest {
namespace {

constexpr int kValues = 4;
constexpr int kSize = 200;

// One store writer process (tests/reliability/store_writer.cc).
class Writer {
 public:
  Writer(const std::string& product, const std::string& mode, int hold = 0)
      : child_(VEK_STORE_WRITER, {vektest::StageDir(), product, mode, std::to_string(kValues),
                                  std::to_string(kSize), std::to_string(hold)}) {}

  // The next output line; "<eof>", or "<timeout>" after 20 s.
  std::string ReadLine() { return child_.ReadLine(std::chrono::seconds(20)); }

  // A step writer's next batch; its answer line.
  std::string Batch() {
    if (!child_.WriteLine("batch")) return "<eof>";
    return ReadLine();
  }

  void Kill() {
    child_.Kill();
    child_.Wait();
  }

 private:
  ChildProcess child_;
};

// How much of batch `round` of `product` is visible.
enum class Seen { kNone, kWhole, kPart };

Seen BatchSeen(const std::string& product, int round) {
  expdata::IShareData* store = tolvid::GetShareData();
  int found = 0;
  bool wrong = false;
  for (int i = 0; i < kValues; ++i) {
    const std::u16string name =
        platform::Utf8ToUtf16(product + ".r" + std::to_string(round) + "_" + std::to_string(i));
    uint8_t buffer[kSize + 16];
    uint32_t size = sizeof buffer;
    if (store->GetBytes(name.c_str(), buffer, &size, 1) == 0) continue;
    ++found;
    if (size != kSize) wrong = true;
    for (uint32_t b = 0; b < size && b < kSize; ++b) {
      if (buffer[b] != static_cast<uint8_t>(round & 0xff)) wrong = true;
    }
  }
  if (found == 0) return Seen::kNone;
  return found == kValues && !wrong ? Seen::kWhole : Seen::kPart;
}

// The last batch `product` ended, as its "round" shows (0 before any).
int LastRound(const std::string& product) {
  return tolvid::GetIntPropertyOr0(platform::Utf8ToUtf16(product), u"round");
}

class StoreWriterFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(vektest::TempRoot() + "/data/Vektolv/TolvId");
    ASSERT_EQ(1, tolvid::LoadShareDataFrom(platform::Utf8ToUtf16(vektest::StageDir())));
  }
};

TEST_F(StoreWriterFaultTest, WriterKilledInsideABatchLeavesNoTraceAndOthersCarryOn) {
  struct Case {
    const char* name;
    int hold;  // the batch the writer is killed in; 0: killed at any moment
  } cases[] = {{"held open", 3}, {"free running", 0}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string victim_key = "vk" + std::to_string(n);
    const std::string peer_key = "pk" + std::to_string(n);
    const std::string next_key = "nk" + std::to_string(n++);
    Writer peer(peer_key, "step");
    ASSERT_EQ(peer.ReadLine(), "loaded");
    ASSERT_EQ(peer.Batch(), "done 1");

    // A reader here checks the victim's batches all along: the newest one
    // it sees ended is whole.
    std::atomic<bool> stop{false};
    std::atomic<int> half_seen{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
      while (!stop.load()) {
        const int round = LastRound(victim_key);
        if (round > 0 && BatchSeen(victim_key, round) != Seen::kWhole) ++half_seen;
        ++reads;
      }
    });

    Writer victim(victim_key, "loop", c.hold);
    ASSERT_EQ(victim.ReadLine(), "loaded");
    if (c.hold > 0) {
      ASSERT_EQ(victim.ReadLine(), "holding " + std::to_string(c.hold));
      // The open batch makes the other writer wait for nothing.
      ASSERT_EQ(peer.Batch(), "done 2");
    } else {
      ASSERT_TRUE(vektest::WaitUntil([&] { return LastRound(victim_key) >= 20; }));
      ASSERT_EQ(peer.Batch(), "done 2");
    }
    victim.Kill();
    const int last = LastRound(victim_key);
    if (c.hold > 0) {
      EXPECT_EQ(last, c.hold - 1);
    }
    ASSERT_GT(last, 0);
    // Every ended batch is whole; the one it died in left nothing.
    for (int round = 1; round <= last; ++round) {
      ASSERT_EQ(BatchSeen(victim_key, round), Seen::kWhole) << round;
    }
    EXPECT_EQ(BatchSeen(victim_key, last + 1), Seen::kNone);

    // The others carry on: the peer, this process, a new writer.
    EXPECT_EQ(peer.Batch(), "done 3");
    for (int round = 1; round <= 3; ++round) EXPECT_EQ(BatchSeen(peer_key, round), Seen::kWhole);
    tolvid::BeginPropertyUpdate();
    ASSERT_TRUE(tolvid::SetIntProperty(platform::Utf8ToUtf16(next_key), u"here", 7));
    tolvid::EndPropertyUpdate();
    EXPECT_EQ(tolvid::GetIntPropertyOr0(platform::Utf8ToUtf16(next_key), u"here"), 7);
    Writer next(next_key, "step");
    ASSERT_EQ(next.ReadLine(), "loaded");
    EXPECT_EQ(next.Batch(), "done 1");
    EXPECT_EQ(BatchSeen(next_key, 1), Seen::kWhole);

    stop.store(true);
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(half_seen.load(), 0);
  }
}

}  // namespace
}  // namespace reltest
