/*
 * Turns the published task, privilege and message segments into JSON sections and then into text
 * for a person. Read must run first: it replaces the three stored sections, and the Describe
 * methods format what it left without touching shared memory again. In Read, a segment goes
 * through ReadSegment, Section and its decoder, and the decoded entries become JSON items. Tasks
 * and privileges also gain daily state members, but only when their property is found. The
 * Describe methods rely on that absence to tell an unknown state from a negative one.
 */
#include "catalogue_view.h"

#include <cstring>

#include "console.h"
#include "platform/text.h"
#include "stores/status_blocks.h"
#include "tolvid/segment_reader.h"

namespace vekexp {
namespace {

using namespace tolvid::segment;

// Passed to the three segment reads separately, so they do not share one time budget.
constexpr int kMutexWaitMs = 2000;

const char* StatusName(ReadStatus status) {
  switch (status) {
    case ReadStatus::kOk:
      return "ok";
    case ReadStatus::kMissing:
      return "missing";
    case ReadStatus::kBusy:
      return "busy";
    case ReadStatus::kMalformed:
      return "malformed";
  }
  // Reached only by a value outside the enumerators, which is reported like a malformed segment.
  return "malformed";
}

std::string U8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// Fills block from the start of the named property's bytes. A longer value is accepted and its
// tail ignored; a shorter or absent one, or null properties, returns false and leaves block
// untouched. Block must be trivially copyable.
template <class Block>
bool ReadBlock(const SharedProperties* properties, const std::u16string& name, Block* block) {
  if (properties == nullptr) return false;
  const std::optional<std::string> bytes = properties->Bytes(name);
  if (!bytes || bytes->size() < sizeof(Block)) return false;
  // Copied rather than cast, because a string's buffer is not guaranteed to suit the alignment of
  // Block.
  std::memcpy(block, bytes->data(), sizeof(Block));
  return true;
}

// Builds the section with its full shape, so readers find a count and an items array even when the
// segment could not be read. The body is emptied unless the status is kOk, so bytes left in data
// by an earlier segment are not carried over.
Json::Value Section(ReadStatus status, const std::string& data, std::string* body) {
  Json::Value section(Json::objectValue);
  section["status"] = StatusName(status);
  section["count"] = 0;
  section["items"] = Json::Value(Json::arrayValue);
  *body = status == ReadStatus::kOk ? data : std::string();
  return section;
}

// Has three outcomes: yes, no, or an empty string when the member is absent. Callers test for the
// empty string to detect that no daily state was read.
std::string Flag(const Json::Value& v, const char* name, const char* yes, const char* no) {
  if (!v.isMember(name)) return "";
  return v[name].asInt() != 0 ? yes : no;
}

}  // namespace

// Handles the three catalogues independently: a missing or busy one gets its own status and the
// others are still read.
void CatalogueView::Read(const std::u16string& product, const SharedProperties* properties) {
  std::string data, body;
  ReadStatus status = ReadSegment(MappingName(Catalogue::kTask, product),
                                  MutexName(Catalogue::kTask, product), kMutexWaitMs, &data);
  tasks_ = Section(status, data, &body);
  if (status == ReadStatus::kOk) {
    int32_t count = 0;
    std::vector<SegmentTask> tasks;
    // A failed decode changes only the status; the count and entries the decoder left are still
    // stored below.
    if (!DecodeTasks(body, &count, &tasks)) tasks_["status"] = "damaged";
    tasks_["count"] = count;
    for (const SegmentTask& t : tasks) {
      Json::Value item(Json::objectValue);
      item["id"] = t.id;
      item["name"] = U8(t.texts[1]);
      item["exp"] = t.values[0];
      item["display"] = t.values[1];
      item["limitday"] = t.limitday;
      tolvid::TaskStatusBlock s{};
      // The members are added together or not at all. Task 7, for instance, looks up
      // "task_status_7"; without a large enough block there, its item has no "finished" member and
      // is described as having no daily state.
      if (ReadBlock(properties, u"task_status_" + platform::ToWide(t.id), &s)) {
        item["todaytimes"] = s.todaytimes;
        item["todayexp"] = s.todayexp;
        item["finished"] = s.finished;
        item["available"] = s.available;
        item["hidden"] = s.hidden;
      }
      tasks_["items"].append(item);
    }
  }

  status = ReadSegment(MappingName(Catalogue::kPrivilege, product),
                       MutexName(Catalogue::kPrivilege, product), kMutexWaitMs, &data);
  privileges_ = Section(status, data, &body);
  if (status == ReadStatus::kOk) {
    int32_t count = 0;
    std::vector<SegmentPrivilege> privileges;
    if (!DecodePrivileges(body, &count, &privileges)) privileges_["status"] = "damaged";
    privileges_["count"] = count;
    for (const SegmentPrivilege& p : privileges) {
      Json::Value item(Json::objectValue);
      item["id"] = p.id;
      item["name"] = U8(p.texts[0]);
      item["display"] = p.display;
      tolvid::PrivStatusBlock s{};
      // Same rule as for tasks, with the property named after the privilege id, such as
      // "priv_status_7".
      if (ReadBlock(properties, u"priv_status_" + platform::ToWide(p.id), &s)) {
        item["getstate"] = s.getstate;
        item["usestate"] = s.usestate;
        item["conditions_met"] = s.condOk;
        item["expired"] = s.expired;
      }
      privileges_["items"].append(item);
    }
  }

  // Messages have no status block, so their items come from the segment alone.
  status = ReadSegment(MappingName(Catalogue::kMessage, product),
                       MutexName(Catalogue::kMessage, product), kMutexWaitMs, &data);
  messages_ = Section(status, data, &body);
  if (status == ReadStatus::kOk) {
    int32_t count = 0;
    std::vector<SegmentMessage> messages;
    if (!DecodeMessages(body, &count, &messages)) messages_["status"] = "damaged";
    messages_["count"] = count;
    for (const SegmentMessage& m : messages) {
      Json::Value item(Json::objectValue);
      item["id"] = m.id;
      item["taskid"] = m.taskid;
      item["title"] = U8(m.texts[0]);
      item["type"] = m.type;
      // The casts select the 64-bit integer type of Json::Value for the times.
      item["starttime"] = static_cast<Json::Int64>(m.starttime);
      item["endtime"] = static_cast<Json::Int64>(m.endtime);
      messages_["items"].append(item);
    }
  }
}

namespace {

// The count comes from the decoder and the published number from the items array, so the two can
// differ. For any status but "ok", "damaged" included, the line gives the status instead of the
// numbers.
std::string Header(const char* what, const Json::Value& section) {
  std::string line = std::string(what) + ": ";
  if (section["status"].asString() != "ok") return line + "segment " + section["status"].asString();
  return line + std::to_string(section["count"].asInt()) + " in the catalogue, " +
         std::to_string(section["items"].size()) + " published";
}

// With 5 of 12 items shown this gives "... 7 more" on its own line, and nothing when all were
// shown.
std::string More(size_t shown, size_t all) {
  return shown < all ? "\n    ... " + std::to_string(all - shown) + " more" : "";
}

}  // namespace

// Builds one line per item, for example "7  Name  +10 exp  done today, 2x today, available". The
// members todayexp, hidden, display and limitday appear in the JSON only.
std::string CatalogueView::DescribeTasks(size_t limit) const {
  std::string out = Header("tasks", tasks_);
  const Json::Value& items = tasks_["items"];
  size_t shown = 0;
  for (const Json::Value& t : items) {
    // Checked before the item is counted, so shown stays equal to the number of lines written,
    // which More needs. A limit of 0 never stops the loop.
    if (limit != 0 && shown == limit) break;
    ++shown;
    std::string state = Flag(t, "finished", "done today", "not done");
    if (t.isMember("todaytimes"))
      state += ", " + std::to_string(t["todaytimes"].asInt()) + "x today";
    // Kept apart from state, so that the emptiness test below depends on the daily state text
    // alone.
    const std::string avail = Flag(t, "available", ", available", ", not available");
    // Printable is applied to the name here only; the JSON item keeps the name as it was decoded.
    out += "\n    " + std::to_string(t["id"].asInt()) + "  " + Printable(t["name"].asString()) +
           "  +" + std::to_string(t["exp"].asInt()) + " exp  " +
           (state.empty() ? "no daily state" : state + avail);
  }
  return out + More(shown, items.size());
}

std::string CatalogueView::DescribePrivileges(size_t limit) const {
  std::string out = Header("privileges", privileges_);
  const Json::Value& items = privileges_["items"];
  size_t shown = 0;
  for (const Json::Value& p : items) {
    if (limit != 0 && shown == limit) break;
    ++shown;
    std::string state = Flag(p, "getstate", "held", "not held");
    // The later flags begin with a comma, so they are appended only after a first part exists. The
    // "expired" member is left to the JSON.
    if (!state.empty()) {
      state += Flag(p, "usestate", ", in use", ", not in use");
      state += Flag(p, "conditions_met", ", conditions met", ", conditions not met");
    }
    out += "\n    " + std::to_string(p["id"].asInt()) + "  " + Printable(p["name"].asString()) +
           "  " + (state.empty() ? "no daily state" : state);
  }
  return out + More(shown, items.size());
}

std::string CatalogueView::DescribeMessages(size_t limit) const {
  std::string out = Header("messages", messages_);
  const Json::Value& items = messages_["items"];
  size_t shown = 0;
  for (const Json::Value& m : items) {
    if (limit != 0 && shown == limit) break;
    ++shown;
    out += "\n    " + std::to_string(m["id"].asInt()) + "  " + Printable(m["title"].asString()) +
           "  (task " + std::to_string(m["taskid"].asInt()) + ", type " +
           std::to_string(m["type"].asInt()) + ")";
  }
  return out + More(shown, items.size());
}

}  // namespace vekexp
