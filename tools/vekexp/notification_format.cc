/*
 * Translates between the binary records of the message interface and what a person reads or types.
 * Received bytes go into a zeroed record, from there into a JSON object, and that object into one
 * line of text. In the other direction, command-line words become numbers or UTF-16 texts, then
 * the bytes of a request. The message code alone picks the layout both ways, and no state is kept
 * between calls.
 */
#include "notification_format.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "console.h"
#include "platform/text.h"
#include "tolvid/records.h"

namespace vekexp {
namespace {

using namespace tolvid;

// The record of type T from the received bytes, zero past their end.
template <class T>
T RecordFrom(const std::string& bytes) {
  // The zeroed record and the smaller of the two sizes let a short message decode without reading
  // past its end: 4 received bytes fill the first 4 of the record, and a longer message loses its
  // excess.
  T record{};
  std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof(T)));
  return record;
}

template <size_t N>
std::string Text(const char16_t (&array)[N]) {
  // The length is bounded by N, since a full array has no NUL to stop at.
  return platform::Utf16ToUtf8(std::u16string(array, platform::BoundedLength(array, N)));
}

const char* CodeName(uint32_t code) {
  switch (code) {
    case kNotifySignInResult:
      return "sign_in_result";
    case kNotifySignOut:
      return "sign_out";
    case kNotifyAwardResult:
      return "award_result";
    case kNotifyPrivilegeFetch:
      return "privilege_fetch";
    case kNotifyPrivilegeUse:
      return "privilege_use";
    case kNotifyProfileRead:
      return "profile_read";
    case kNotifyProfileWrite:
      return "profile_write";
    case kNotifyScore:
      return "score";
    case kNotifyAwardTip:
      return "award_tip";
    case kNotifyTrack:
      return "track";
    case kNotifyEcho:
      return "echo";
    case kNotifyMemberChange:
      return "member_change";
    case kNotifyMessageBridge:
      return "message_bridge";
    default:
      return "unknown";
  }
}

// Base 0 lets the prefix choose: "0x10" is 16 and "010" is 8. Values up to UINT32_MAX pass and
// keep their 32 bits, so 4294967295 is stored as -1.
bool ParseInt(const std::string& text, int32_t* out) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 0);
  // An empty text needs its own test, because strtoll leaves end at the NUL there just as it does
  // after a whole number.
  if (text.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > UINT32_MAX) {
    return false;
  }
  *out = static_cast<int32_t>(value);
  return true;
}

template <class T>
std::string Bytes(const T& record) {
  // Copies the object as it lies in memory, padding included, so T must be plain data without
  // pointers.
  return std::string(reinterpret_cast<const char*>(&record), sizeof(record));
}

}  // namespace

Json::Value DecodeNotification(uint32_t code, const std::string& bytes) {
  Json::Value d(Json::objectValue);
  d["code"] = code;
  d["name"] = CodeName(code);
  // The received length, not the layout's, so a short record can be told from one whose fields
  // really are zero.
  d["size"] = static_cast<Json::UInt>(bytes.size());
  switch (code) {
    case kNotifySignInResult: {
      const auto r = RecordFrom<SignInResultRecord>(bytes);
      d["success"] = r.success;
      d["error_kind"] = r.error_kind;
      d["error_code"] = r.error_code;
      d["start_parameter"] = r.start_parameter;
      d["product"] = Text(r.product_key);
      d["account_id"] = Text(r.account_id);
      break;
    }
    case kNotifySignOut: {
      const auto r = RecordFrom<SignOutRecord>(bytes);
      d["was_not_signed_in"] = r.was_not_signed_in;
      d["reason"] = r.reason;
      d["product"] = Text(r.product_key);
      d["account_id"] = Text(r.account_id);
      break;
    }
    case kNotifyAwardResult: {
      const auto r = RecordFrom<AwardResultRecord>(bytes);
      d["task_id"] = r.task_id;
      d["result"] = r.result;
      d["value"] = r.value;
      d["day_value"] = r.day_value;
      d["amount"] = r.amount;
      d["text"] = Text(r.text);
      break;
    }
    case kNotifyPrivilegeFetch:
    case kNotifyPrivilegeUse: {
      const auto r = RecordFrom<PrivilegeResultRecord>(bytes);
      d["privilege_id"] = r.privilege_id;
      d["result"] = r.result;
      // Named result_code because "code" already holds the notification's own code.
      d["result_code"] = r.code;
      d["product"] = Text(r.product_key);
      break;
    }
    case kNotifyProfileRead:
    case kNotifyProfileWrite: {
      const auto r = RecordFrom<ProfileResultRecord>(bytes);
      d["success"] = r.success;
      d["result_code"] = r.code;
      d["item"] = Text(r.name);
      d["value"] = Text(r.value);
      break;
    }
    case kNotifyScore: {
      const auto r = RecordFrom<ScoreResultRecord>(bytes);
      d["success"] = r.success;
      // The first append turns the missing member into an array.
      for (const int32_t v : r.values) d["values"].append(v);
      d["product"] = Text(r.product_key);
      break;
    }
    case kNotifyAwardTip: {
      const auto r = RecordFrom<AwardTipRecord>(bytes);
      d["task_id"] = r.task_id;
      d["amount"] = r.amount;
      d["text"] = Text(r.text);
      d["product"] = Text(r.product_key);
      break;
    }
    case kNotifyTrack:
      d["value"] = RecordFrom<TrackRecord>(bytes).value;
      break;
    case kNotifyMemberChange: {
      const auto r = RecordFrom<MemberChangeRecord>(bytes);
      d["kind"] = r.kind;
      d["product"] = Text(r.product_key);
      break;
    }
    case kNotifyMessageBridge: {
      const auto r = RecordFrom<MessageBridgeRecord>(bytes);
      d["kind"] = r.kind;
      d["interval"] = r.interval;
      d["value"] = r.value;
      break;
    }
    // Echo and unknown codes carry just the three common fields set above.
    default:
      break;
  }
  return d;
}

std::string DescribeNotification(const Json::Value& d) {
  std::string line = std::to_string(d["code"].asUInt()) + " " + d["name"].asString();
  // getMemberNames gives the names sorted, so fields print in alphabetical order rather than
  // record order: an award result shows amount before task_id.
  for (const std::string& name : d.getMemberNames()) {
    if (name == "code" || name == "name" || name == "size") continue;
    const Json::Value& v = d[name];
    std::string text;
    if (v.isString()) {
      text = "\"" + Printable(v.asString()) + "\"";
    } else if (v.isArray()) {
      // Items are joined by commas without spaces: 3, 0 and 7 become 3,0,7.
      for (const Json::Value& item : v) text += (text.empty() ? "" : ",") + item.asString();
    } else {
      text = v.asString();
    }
    line += " " + name + "=" + text;
  }
  return line;
}

// The case of a known code checks the word count before it reads args or writes *record, so a
// failed call leaves *record as it was.
bool BuildRequest(uint32_t code, const std::vector<std::string>& args, uint32_t own_window,
                  std::string* record, std::string* error) {
  std::vector<int32_t> n;
  // These codes keep their words as text. For the others the conversion below runs before the
  // count check, so a word that is no number is reported first.
  const bool texts = code == kReqGetProfile || code == kReqSetProfile || code == kReqTextAward;
  if (!texts) {
    for (const std::string& arg : args) {
      int32_t v = 0;
      if (!ParseInt(arg, &v)) {
        *error = "request " + std::to_string(code) + ": \"" + arg + "\" is not a number";
        return false;
      }
      n.push_back(v);
    }
  }
  // With bounds 1 and 3 and no words, the error says "takes 1 to 3 argument(s)"; with equal bounds
  // it gives the one number.
  const auto want = [&](size_t low, size_t high) {
    if (args.size() >= low && args.size() <= high) return true;
    *error = "request " + std::to_string(code) + " takes " + std::to_string(low) +
             (high != low ? " to " + std::to_string(high) : "") + " argument(s); see --help";
    return false;
  };
  // A left-out trailing word reads as 0, so the single word 5 for kReqAddExp gives 5, 0, 0.
  const auto at = [&](size_t i) { return i < n.size() ? n[i] : 0; };
  switch (code) {
    case kReqAddClient:
    case kReqRemoveClient: {
      if (!want(0, 1)) return false;
      ClientWindowRequest r{};
      r.size = sizeof(r);
      // The cast undoes the wrap in ParseInt: a handle typed as 4294967295 is -1 in n and
      // 4294967295 again here.
      r.window = n.empty() ? own_window : static_cast<uint32_t>(n[0]);
      *record = Bytes(r);
      return true;
    }
    case kReqAddExp: {
      if (!want(1, 3)) return false;
      // The values are positional: their order must follow the struct's members, with the size
      // first.
      const AddExpRequest r{sizeof(AddExpRequest), at(0), at(1), at(2)};
      *record = Bytes(r);
      return true;
    }
    case kReqGetPrivilege: {
      if (!want(1, 3)) return false;
      const GetPrivilegeRequest r{sizeof(GetPrivilegeRequest), at(0), at(1), at(2)};
      *record = Bytes(r);
      return true;
    }
    case kReqUsePrivilege: {
      if (!want(1, 2)) return false;
      // The last member has no word on the command line and is fixed at 0.
      const UsePrivilegeRequest r{sizeof(UsePrivilegeRequest), at(0), at(1), 0};
      *record = Bytes(r);
      return true;
    }
    case kReqGetProfile: {
      if (!want(1, 1)) return false;
      GetProfileRequest r{};
      r.size = sizeof(r);
      // args[0] exists because want(1, 1) passed; n is empty for the text codes.
      platform::CopyToArray(platform::Utf8ToUtf16(args[0]), r.name, std::size(r.name));
      *record = Bytes(r);
      return true;
    }
    case kReqSetProfile: {
      if (!want(2, 2)) return false;
      SetProfileRequest r{};
      r.size = sizeof(r);
      platform::CopyToArray(platform::Utf8ToUtf16(args[0]), r.name, std::size(r.name));
      platform::CopyToArray(platform::Utf8ToUtf16(args[1]), r.value, std::size(r.value));
      *record = Bytes(r);
      return true;
    }
    case kReqTextAward: {
      if (!want(1, 1)) return false;
      // The text with its terminating NUL, as UTF-16.
      const std::u16string text = platform::Utf8ToUtf16(args[0]) + u'\0';
      // The length of this request varies with its text and no size is put in front: "ab" plus the
      // NUL is 3 units, so 6 bytes.
      record->assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
      return true;
    }
    case kReqMessageBridge: {
      if (!want(1, 3)) return false;
      // The notification uses the same layout, and DecodeNotification reads these three fields
      // back from it.
      MessageBridgeRecord r{};
      r.size = sizeof(r);
      r.kind = at(0);
      r.interval = at(1);
      r.value = at(2);
      *record = Bytes(r);
      return true;
    }
    case kReqDirectAward: {
      if (!want(2, 2)) return false;
      const DirectAwardRequest r{sizeof(DirectAwardRequest), at(0), at(1)};
      *record = Bytes(r);
      return true;
    }
    case kReqRefreshScore:
    case kReqEcho:
    case kReqRecheckCatalogue:
      if (!want(0, 0)) return false;
      // These requests have no payload; clearing drops whatever the caller's string held.
      record->clear();
      return true;
    default:
      *error =
          "unknown request code " + std::to_string(code) + "; the codes are:\n" + RequestUsage();
      return false;
  }
}

// BuildRequest appends this list to its unknown-code error, so a code added to its switch needs a
// line here too.
std::string RequestUsage() {
  return "  789 [WINDOW]             add a client window (this one by default)\n"
         "  790 [WINDOW]             remove a client window\n"
         "  793 TASK [AMOUNT [OPT]]  award experience for a task (answer: 794)\n"
         "  795 PRIV [A [B]]         fetch a privilege (answer: 796)\n"
         "  797 PRIV [ARG]           use a privilege (answer: 798)\n"
         "  799 NAME                 read a profile item (answer: 800)\n"
         "  801 NAME VALUE           write a profile item (answer: 802)\n"
         "  812                      refresh the score (answer: 803)\n"
         "  813                      echo (answer: 813)\n"
         "  814 TEXT                 award from a text\n"
         "  816 KIND [INTERVAL [VALUE]]  message bridge (answer: 816)\n"
         "  1001 KIND AMOUNT         direct award (answer: 815)\n"
         "  8001                     re-check the catalogue\n";
}

}  // namespace vekexp
