// Reading the catalogue segments from any process of the user: open a
// segment and its mutex by name (tolvid/segment_format.h), copy its data
// under the mutex, and decode the task, privilege and message layouts. Link
// libvekplatform.so. Decoding is bounded by the bytes copied: a damaged
// segment gives false, never a read past its end.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tolvid/segment_format.h"

#if defined(_WIN32)
#if defined(VEK_PLATFORM_BUILD)
#define TOLVID_SEGMENT_API __declspec(dllexport)
#else
#define TOLVID_SEGMENT_API __declspec(dllimport)
#endif
#elif defined(VEK_PLATFORM_BUILD)
#define TOLVID_SEGMENT_API __attribute__((visibility("default")))
#else
#define TOLVID_SEGMENT_API
#endif

namespace tolvid::segment {

enum class ReadStatus {
  kOk,
  kMissing,    // no such segment
  kBusy,       // the mutex was not had within the timeout
  kMalformed,  // the length word exceeds the segment
};

// Copies the data of the segment `mapping` (without its length word) into
// *data while holding the mutex `mutex` (timeout_ms -1: wait forever; 0:
// only when free at once). A mutex that cannot be opened is not waited for.
TOLVID_SEGMENT_API ReadStatus ReadSegment(std::u16string_view mapping, std::u16string_view mutex,
                                          int timeout_ms, std::string* data);

// A bounded cursor over the items of a segment's data.
class ItemCursor {
 public:
  explicit ItemCursor(std::string_view data) : data_(data) {}

  bool Int(int32_t* out) {
    if (data_.size() - pos_ < 4) return false;
    std::memcpy(out, data_.data() + pos_, 4);
    pos_ += 4;
    return true;
  }
  // A string item: the code units up to the first zero unit.
  bool String(std::u16string* out) {
    uint32_t n;
    if (data_.size() - pos_ < 4) return false;
    std::memcpy(&n, data_.data() + pos_, 4);
    const uint64_t padded = (uint64_t{n} + 3) & ~uint64_t{3};
    if (data_.size() - pos_ - 4 < padded) return false;
    const char* at = data_.data() + pos_ + 4;
    out->clear();
    for (uint32_t i = 0; i + 1 < n; i += 2) {
      char16_t unit;
      std::memcpy(&unit, at + i, 2);
      if (unit == 0) break;
      out->push_back(unit);
    }
    pos_ += static_cast<size_t>(4 + padded);
    return true;
  }
  template <size_t N>
  bool Ints(std::array<int32_t, N>* out) {
    for (int32_t& v : *out)
      if (!Int(&v)) return false;
    return true;
  }
  template <size_t N>
  bool Strings(std::array<std::u16string, N>* out) {
    for (std::u16string& s : *out)
      if (!String(&s)) return false;
    return true;
  }
  bool AtEnd() const { return pos_ == data_.size(); }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

// One task of the task segment, in the order of its items.
struct SegmentTask {
  int32_t id = 0;
  // exp, display, hasExpRank, limit, dependtask.
  std::array<int32_t, 5> values{};
  // needshowunactive, needVekAccount, needinstallsoft, needgetpriv,
  // needrunexe, needcheckver, neednotifywnd, needdownright, needusertaskid,
  // needVekuserinfo, needcommuserinfo, needactive, needinstallrun,
  // needfinishtask, needfinishtogetprofile, silent.
  std::array<int32_t, 16> flags{};
  // tip, cnname, intro, getcondition, getdate, desc, conditionsor, target,
  // url, imgb.
  std::array<std::u16string, 10> texts;
  // updateid, sectionid, productname, from, updatetype, exearg, (reserved),
  // ver, runexeparam.
  std::array<std::u16string, 9> extTexts;
  std::u16string md5;
  // wndwidth, wndheight, needshowicon, index.
  std::array<int32_t, 4> extValues{};
  // finishtip, unfinishtip, finishicon, unfinishicon, icon_prompt_tip,
  // InstallDesc, conditionsExt.
  std::array<std::u16string, 7> tipTexts;
  std::vector<std::u16string> expRankList;
  // ext, plugin, plugin_subpath, family.
  std::array<std::u16string, 4> pluginTexts;
  int32_t limitday = 0;
};

// One privilege of the privilege segment, in the order of its items.
struct SegmentPrivilege {
  int32_t id = 0;
  int32_t display = 0;
  // cnname, intro, getcondition, getdate, desc, conditionsor, target, url,
  // imgb.
  std::array<std::u16string, 9> texts;
  // The extension flags as for tasks without needfinishtask and
  // needfinishtogetprofile (14 values, silent last).
  std::array<int32_t, 14> flags{};
  std::array<std::u16string, 9> extTexts;
  std::u16string md5;
  std::u16string getlimit;
  int32_t checkselfver = 0;
  // selfver, start_btn, pause_btn_geted, pause_btn_unget, pause_desc_unget,
  // geted_btn.
  std::array<std::u16string, 6> buttonTexts;
  // needshowicon, index.
  std::array<int32_t, 2> extValues{};
  // finishtip, unfinishtip, finishicon, unfinishicon, icon_prompt_tip,
  // priv_exe_path, InstallDesc, conditionsExt.
  std::array<std::u16string, 8> tipTexts;
  std::array<std::u16string, 4> pluginTexts;
};

// One message of the message segment.
struct SegmentMessage {
  int32_t id = 0;
  int32_t taskid = 0;
  // tit, desc, target, url.
  std::array<std::u16string, 4> texts;
  int64_t starttime = 0;
  int64_t endtime = 0;
  int32_t type = 0;
  std::u16string md5;
};

namespace internal {
inline bool Skip(ItemCursor& c, int strings, int ints) {
  std::u16string s;
  int32_t v;
  for (int i = 0; i < strings; ++i)
    if (!c.String(&s)) return false;
  for (int i = 0; i < ints; ++i)
    if (!c.Int(&v)) return false;
  return true;
}
inline bool Pair(ItemCursor& c, int64_t* out) {
  int32_t low, high;
  if (!c.Int(&low) || !c.Int(&high)) return false;
  *out = static_cast<int64_t>((uint64_t{static_cast<uint32_t>(high)} << 32) |
                              static_cast<uint32_t>(low));
  return true;
}
}  // namespace internal

// Decodes a task segment's data: the count, then the records. `count` is the
// number announced (0 for empty data); false when a record is cut short.
inline bool DecodeTasks(std::string_view data, int32_t* count, std::vector<SegmentTask>* out) {
  ItemCursor c(data);
  out->clear();
  *count = 0;
  // A segment created but not yet committed holds no data: nothing published.
  if (data.empty()) return true;
  if (!c.Int(count)) return false;
  for (int32_t i = 0; i < *count; ++i) {
    SegmentTask t;
    int32_t ranks = 0;
    if (!c.Int(&t.id) || !c.Ints(&t.values) || !c.Ints(&t.flags) || !c.Strings(&t.texts) ||
        !c.Strings(&t.extTexts) || !c.String(&t.md5) || !c.Ints(&t.extValues) ||
        !c.Strings(&t.tipTexts) || !c.Int(&ranks) || ranks < 0)
      return false;
    for (int32_t r = 0; r < ranks; ++r) {
      std::u16string text;
      if (!c.String(&text)) return false;
      t.expRankList.push_back(std::move(text));
    }
    if (!c.Strings(&t.pluginTexts) || !internal::Skip(c, 3, 0) || !c.Int(&t.limitday) ||
        !internal::Skip(c, 0, 3))
      return false;
    out->push_back(std::move(t));
  }
  return true;
}

// Decodes a privilege segment's data (only the shown privileges are there).
inline bool DecodePrivileges(std::string_view data, int32_t* count,
                             std::vector<SegmentPrivilege>* out) {
  ItemCursor c(data);
  out->clear();
  *count = 0;
  // A segment created but not yet committed holds no data: nothing published.
  if (data.empty()) return true;
  if (!c.Int(count)) return false;
  for (int32_t i = 0; i < *count; ++i) {
    SegmentPrivilege p;
    if (!c.Int(&p.id) || !c.Int(&p.display) || !c.Strings(&p.texts) || !c.Ints(&p.flags) ||
        !c.Strings(&p.extTexts) || !c.String(&p.md5) || !c.String(&p.getlimit) ||
        !c.Int(&p.checkselfver) || !c.Strings(&p.buttonTexts) || !c.Ints(&p.extValues) ||
        !c.Strings(&p.tipTexts) || !c.Strings(&p.pluginTexts) || !internal::Skip(c, 3, 4))
      return false;
    out->push_back(std::move(p));
  }
  return true;
}

// Decodes a message segment's data. The count is the number of messages the
// store holds; only those that passed their conditions follow, so the
// records are read to the end of the data.
inline bool DecodeMessages(std::string_view data, int32_t* count,
                           std::vector<SegmentMessage>* out) {
  ItemCursor c(data);
  out->clear();
  *count = 0;
  // A segment created but not yet committed holds no data: nothing published.
  if (data.empty()) return true;
  if (!c.Int(count)) return false;
  while (!c.AtEnd()) {
    SegmentMessage m;
    if (!c.Int(&m.id) || !c.Int(&m.taskid) || !c.Strings(&m.texts) ||
        !internal::Pair(c, &m.starttime) || !internal::Pair(c, &m.endtime) || !c.Int(&m.type) ||
        !c.String(&m.md5) || !internal::Skip(c, 4, 4))
      return false;
    out->push_back(std::move(m));
  }
  return true;
}

}  // namespace tolvid::segment
