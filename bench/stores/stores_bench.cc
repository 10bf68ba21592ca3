// dat_roundtrip: CCDNTaskDataMgr Save then Load of 200 realistic tasks,
// against one MD5 of the payload plus one copy of the whole file. A save and
// a load each digest the payload, so the two digests alone come to about
// twice that floor; dat_roundtrip_vs_two_digests gives the round trip over
// both digests and both copies, the work a checked write and re-read cannot
// skip. The data folder is on tmpfs when the machine has one, as the runtime
// folder of a session is.
// segment_publish: OpenShareMem of the same 200 tasks against copying the
// staged bytes (length word and data) into an open mapping of the segment's
// size. That floor leaves out gathering the 12,000 items from the records'
// separate texts; segment_publish_vs_gather gives the publish over that
// gathering, straight into a mapping. Each group runs in alternating rounds
// (bench/common/ratio.h).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_folders.h"
#include "platform/folders.h"
#include "platform/named_objects.h"
#include "platform/text.h"
#include "ratio.h"
#include "stores/cdn_task_data_impl.h"
#include "stores/proc_share_data.h"
#include "stores/record_items.h"
#include "support/md5.h"
#include "tolvid/segment_format.h"

namespace {

using namespace tolvid;

// The benchmark's private runtime and data folders.
const std::string& Folder() {
  return vekbench::BenchFolder("stores",
                               std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
}

TaskDefinition Task(int i) {
  TaskDefinition t;
  const std::u16string n = platform::ToWide(i);
  t.exp = 10 + i;
  t.display = 1;
  t.limit = i % 2;
  t.tip = u"Finish to earn experience " + n;
  t.cnname = u"Task name number " + n;
  t.intro = u"Scan the computer once today, task " + n;
  t.getcondition = u"scan";
  t.getdate = u"2026-12-24";
  t.desc = u"Run a full scan of all drives " + n;
  t.conditionsor = u"cid1||cid2";
  t.target = u"json";
  t.url = u"{\"page\":\"https://member.example.invalid/task/" + n + u"\",\"w\":640}";
  t.imgb = u"https://static.example.invalid/img/task_" + n + u".png";
  t.md5 = u"5d41402abc4b2a76b9719d911017c592";
  t.client.updateid = u"upd" + n;
  t.client.productname = u"Vektolv";
  t.client.ver = u"10.2.0." + n;
  t.client.finishtip = u"Done for today";
  t.client.unfinishtip = u"Not done yet";
  t.client.finishicon = u"icon/done.png";
  t.client.unfinishicon = u"icon/todo.png";
  t.client.conditionsExt = u"{\"conditions\":[{\"cid\":1,\"type\":8,\"level\":3,\"op\":\">=\"}]}";
  t.expRankList = {u"5", u"10", u"20"};
  ConditionRecord c;
  c.cid = 1;
  c.type = 8;
  c.op = u">=";
  c.value = u"3";
  t.conditionList = {c, c};
  return t;
}

CCDNTaskDataImpl* Store() {
  static CCDNTaskDataImpl* store = [] {
    Folder();
    // The digest's one-time set-up (fetching the algorithm) falls outside
    // every measured side.
    benchmark::DoNotOptimize(Md5("", 0));
    CCDNTaskDataImpl* s = CCDNTaskDataMgr::GetInstance().GetData(u"tolv");
    s->SetVersion(u"5d41402abc4b2a76b9719d911017c592");
    for (int i = 0; i < 200; ++i) s->AddTask(1000 + i, Task(i));
    return s;
  }();
  return store;
}

void BM_DatRoundTrip(benchmark::State& state) {
  Store();
  for (auto _ : state) {
    CCDNTaskDataMgr::GetInstance().Save(u"tolv");
    if (CCDNTaskDataMgr::GetInstance().Load(u"tolv") != 1) state.SkipWithError("load failed");
  }
}

// The saved file's bytes, read once.
const std::string& SavedFile() {
  static const std::string file = [] {
    Store();
    CCDNTaskDataMgr::GetInstance().Save(u"tolv");
    std::string bytes;
    platform::ReadWholeFile(Store()->GetFilePath(), 1 << 26, &bytes);
    return bytes;
  }();
  return file;
}

// One digest of the payload and one copy of the file per iteration; with
// `passes` 2, a save's and a load's share of both.
template <int passes>
void BM_DatFloor(benchmark::State& state) {
  const std::string& file = SavedFile();
  if (file.size() <= 64) {
    state.SkipWithError("no file");
    return;
  }
  std::string copy(file.size(), '\0');
  for (auto _ : state) {
    for (int i = 0; i < passes; ++i) {
      Md5Digest digest = Md5(file.data() + 48, file.size() - 64);
      benchmark::DoNotOptimize(digest);
      std::memcpy(copy.data(), file.data(), file.size());
      benchmark::ClobberMemory();
    }
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
}

void BM_SegmentPublish(benchmark::State& state) {
  Store();
  for (auto _ : state) Store()->OpenShareMem();
}

// The staged bytes of a publish (length word and data), read once from the
// segment.
const std::string& StagedBytes() {
  static const std::string staged = [] {
    Store()->OpenShareMem();
    std::unique_ptr<platform::FileMapping> segment = platform::FileMapping::Open(
        segment::MappingName(segment::Catalogue::kTask, u"tolv"), segment::kSegmentSize);
    if (segment == nullptr) return std::string();
    uint32_t length;
    std::memcpy(&length, segment->data(), 4);
    return std::string(reinterpret_cast<const char*>(segment->data()), 4 + length);
  }();
  return staged;
}

void BM_SegmentFloor(benchmark::State& state) {
  const std::string& staged = StagedBytes();
  auto mapping = platform::FileMapping::Create(u"vekbench_segment_floor", segment::kSegmentSize);
  if (staged.empty() || mapping == nullptr) {
    state.SkipWithError("no segment");
    return;
  }
  for (auto _ : state) {
    std::memcpy(mapping->data(), staged.data(), staged.size());
    benchmark::ClobberMemory();
  }
  state.counters["staged_bytes"] = static_cast<double>(staged.size());
}

// The items of a publish as pieces: where each one's bytes live (a record's
// text or a copy of an integer) and whether it is a text.
struct Pieces {
  struct Piece {
    const void* bytes;
    uint32_t size;
    bool text;
  };
  void PutInt(int32_t value) {
    ints.push_back(value);
    list.push_back({&ints.back(), 4, false});
  }
  void PutString(std::u16string_view text) {
    list.push_back({text.data(), static_cast<uint32_t>(2 * text.size()), true});
  }
  std::deque<int32_t> ints;  // stable addresses
  std::vector<Piece> list;
};

// Copies of the store's records and the pieces of their publish.
struct GatherSource {
  GatherSource() {
    std::vector<int32_t> ids;
    Store()->GetTaskIds(&ids);
    tasks.resize(ids.size());
    pieces.PutInt(static_cast<int32_t>(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) {
      Store()->GetTask(ids[i], &tasks[i]);
      items::PutTask(pieces, ids[i], tasks[i], false);
    }
  }
  std::vector<TaskDefinition> tasks;
  Pieces pieces;
};

// Gathering the same items from records into an open mapping in the
// segment's layout, once and unchecked: the part of a publish that no
// implementation can skip, since the texts live in 12,000 separate places.
void BM_SegmentGather(benchmark::State& state) {
  static const GatherSource source;
  auto mapping = platform::FileMapping::Create(u"vekbench_segment_gather", segment::kSegmentSize);
  if (mapping == nullptr) {
    state.SkipWithError("no mapping");
    return;
  }
  for (auto _ : state) {
    uint8_t* at = mapping->data() + 4;
    for (const Pieces::Piece& piece : source.pieces.list) {
      if (!piece.text) {
        std::memcpy(at, piece.bytes, 4);
        at += 4;
        continue;
      }
      const uint32_t count = piece.size + 2;
      const uint32_t padded = (count + 3) & ~3u;
      const uint32_t zero = 0;
      std::memcpy(at, &count, 4);
      std::memcpy(at + padded, &zero, 4);
      std::memcpy(at + 4, piece.bytes, piece.size);
      at += 4 + padded;
    }
    const uint32_t length = static_cast<uint32_t>(at - mapping->data() - 4);
    std::memcpy(mapping->data(), &length, 4);
    benchmark::ClobberMemory();
  }
}

const bool registered = [] {
  const auto round = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)->MinTime(0.1);
  };
  vekbench::AddRounds({{"BM_DatRoundTrip", BM_DatRoundTrip, round},
                       {"BM_DatFloor", BM_DatFloor<1>, round},
                       {"BM_DatFloorTwoDigests", BM_DatFloor<2>, round}});
  vekbench::AddRounds({{"BM_SegmentPublish", BM_SegmentPublish, round},
                       {"BM_SegmentFloor", BM_SegmentFloor, round},
                       {"BM_SegmentGather", BM_SegmentGather, round}});
  vekbench::AddRatio("dat_roundtrip", "BM_DatRoundTrip", "BM_DatFloor", 2.0);
  // Informational: the floor with the payload digested and copied twice, as
  // a save and a load each must.
  vekbench::AddRatio("dat_roundtrip_vs_two_digests", "BM_DatRoundTrip", "BM_DatFloorTwoDigests", 0);
  vekbench::AddRatio("segment_publish", "BM_SegmentPublish", "BM_SegmentFloor", 2.0);
  // Informational: over gathering the items from the records into the
  // mapping, which the floor above leaves out.
  vekbench::AddRatio("segment_publish_vs_gather", "BM_SegmentPublish", "BM_SegmentGather", 0);
  return true;
}();

}  // namespace

VEK_BENCH_MAIN()
