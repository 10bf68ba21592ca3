// A reader of the catalogue segments in its own process, as the suite's
// other components are: stores_segment_child <kind> <mapping> <mutex>
// <timeout_ms>, kind "raw", "task", "priv" or "msg". Prints one line:
// "ok <data length> <count> <id>..." (raw: "ok <length>"), or "missing",
// "busy", "malformed", "undecodable".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text.h"
#include "tolvid/segment_reader.h"

using namespace tolvid::segment;

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string kind = argv[1];
  std::string data;
  const ReadStatus status = ReadSegment(platform::Utf8ToUtf16(argv[2]),
                                        platform::Utf8ToUtf16(argv[3]), std::atoi(argv[4]), &data);
  if (status != ReadStatus::kOk) {
    std::puts(status == ReadStatus::kMissing ? "missing"
              : status == ReadStatus::kBusy  ? "busy"
                                             : "malformed");
    return 0;
  }
  std::string line = "ok " + std::to_string(data.size());
  int32_t count = 0;
  bool decoded = true;
  if (kind == "task") {
    std::vector<SegmentTask> tasks;
    decoded = DecodeTasks(data, &count, &tasks);
    line += " " + std::to_string(count);
    for (const SegmentTask& t : tasks)
      line += " " + std::to_string(t.id) + ":" + platform::Utf16ToUtf8(t.texts[1]) + ":" +
              std::to_string(t.expRankList.size()) + ":" + std::to_string(t.limitday);
  } else if (kind == "priv") {
    std::vector<SegmentPrivilege> privileges;
    decoded = DecodePrivileges(data, &count, &privileges);
    line += " " + std::to_string(count);
    for (const SegmentPrivilege& p : privileges)
      line += " " + std::to_string(p.id) + ":" + platform::Utf16ToUtf8(p.texts[0]);
  } else if (kind == "msg") {
    std::vector<SegmentMessage> messages;
    decoded = DecodeMessages(data, &count, &messages);
    line += " " + std::to_string(count);
    for (const SegmentMessage& m : messages)
      line += " " + std::to_string(m.id) + ":" + std::to_string(m.endtime);
  }
  std::puts(decoded ? line.c_str() : "undecodable");
  return 0;
}
