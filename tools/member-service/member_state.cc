/*
 * Answers member, score and VIP calls from in-memory records kept per user and, below that, per
 * product. Call takes the lock, finds the product's catalogue and state, and hands them to one
 * private handler, which returns an Ok or an Error reply. The private helpers run with the mutex
 * held and must not lock it again. Daily counts roll over lazily: a record stores the day it
 * belongs to, and is reset when a later call finds that day differs from Today(). Track reports
 * feed the online task, which SetTaskDone pays only after enough AddTrack calls on the same day.
 */
#include "member_state.h"

#include <ctime>
#include <random>

#include "json_util.h"

namespace member_service {
namespace {

// Shared by two parsers that treat an excess differently: ParseIdList refuses the whole list at
// the 1001st id, while VipInfo ignores whatever follows the 1000th piece.
constexpr size_t kMaxIdsPerRequest = 1000;
constexpr size_t kMaxProfileItems = 256;
// This limit and the next count bytes, not characters, so multi-byte UTF-8 text reaches them
// sooner.
constexpr size_t kMaxProfileName = 128;
constexpr size_t kMaxProfileValue = 1024;
// Serves both as the ceiling AddTrack counts up to and as the number of reports SetTaskDone
// demands for the online task. The two must stay equal or the task could become unreachable.
constexpr int kTrackReportsPerDay = 4;
// Used as a task id and as a track id: the online task is judged by the reports stored under the
// same number.
constexpr int kOnlineTask = 1002;
constexpr int kScorePerLevel = 10;

// A refusal carries no "data" member, which sets it apart from a success with empty data.
Json::Value Error(int code, const char* message) {
  Json::Value reply(Json::objectValue);
  reply["errno"] = code;
  reply["errmsg"] = message;
  return reply;
}

Json::Value Ok(Json::Value data) {
  Json::Value reply(Json::objectValue);
  reply["errno"] = 0;
  reply["errmsg"] = "";
  reply["data"] = std::move(data);
  return reply;
}

// Null means the parameter is absent, which callers tell apart from present but empty. The pointer
// leads into `params` and is valid only as long as that map is.
const std::string* Param(const std::map<std::string, std::string>& params, const char* name) {
  const auto found = params.find(name);
  return found == params.end() ? nullptr : &found->second;
}

// A positive decimal id of at most 9 digits.
bool ParseId(const std::string& text, int* id) {
  // Nine digits give at most 999999999, which fits a 32-bit int, so the loop below cannot
  // overflow. Leading zeros pass: "007" yields 7. `id` is written only on success.
  if (text.empty() || text.size() > 9) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *id = value;
  return true;
}

// A comma-separated list of ids, without empty pieces.
bool ParseIdList(const std::string& text, std::vector<int>* ids) {
  size_t start = 0;
  // The "<=" lets the loop see an empty last piece: for "12,7" start goes 0, 3, 5 and stops with
  // both ids read, but for "12," start becomes 3, equal to the size, and the empty piece is
  // refused. Empty text fails the same way.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    int id = 0;
    // On failure `ids` may already hold the pieces before the bad one, so callers drop the list
    // when the result is false.
    if (!ParseId(text.substr(start, comma - start), &id) || ids->size() >= kMaxIdsPerRequest) {
      return false;
    }
    ids->push_back(id);
    start = comma + 1;
  }
  return !ids->empty();
}

// Track ids are any decimal the client sends: the counts kept for them are
// bounded so that a stream of new ids cannot grow the state without end.
template <typename ProductState>
bool HasRoomForTrack(const ProductState& s, int trackid) {
  // A known id is accepted even when the table is full; with 256 ids held, only a 257th is
  // refused. Callers must ask before indexing track_day, since indexing inserts. track_times gets
  // its entries together with track_day, so checking one map bounds both.
  return s.track_day.count(trackid) != 0 || s.track_day.size() < kMaxTracksPerProduct;
}

// The stored value stands on the right: expected 3, op ">=" and actual 5 tests 5 >= 3 and holds.
// An operator not listed here is never met, so a privilege with such a condition is refused.
bool CompareInt(int expected, const std::string& op, int actual) {
  if (op == "<") return actual < expected;
  if (op == "<=") return actual <= expected;
  if (op == ">") return actual > expected;
  if (op == ">=") return actual >= expected;
  if (op == "==" || op == "=") return actual == expected;
  if (op == "!=") return actual != expected;
  return false;
}

}  // namespace

// Splits at the first colon and the last two, leaving any others to the cookie: "u1:a:b:q1:t1"
// gives zid "u1", cookie "a:b", q "q1" and t "t1". With only two colons the middle one coincides
// with the first and the text is refused. The emptiness check comes last, so `user` may be partly
// filled when the result is false.
bool ParseUserArg(const std::string& arg, UserAccount* user) {
  const size_t first = arg.find(':');
  const size_t last = arg.rfind(':');
  if (first == std::string::npos || last == first) return false;
  const size_t middle = arg.rfind(':', last - 1);
  if (middle == first || middle == std::string::npos) return false;
  user->zid = arg.substr(0, first);
  user->cookie = arg.substr(first + 1, middle - first - 1);
  user->q = arg.substr(middle + 1, last - middle - 1);
  user->t = arg.substr(last + 1);
  return !user->zid.empty() && !user->cookie.empty() && !user->q.empty() && !user->t.empty();
}

CMemberState::CMemberState(const CCatalogue* catalogue, std::vector<UserAccount> users)
    : catalogue_(catalogue), users_(std::move(users)) {}

// Needs no lock because users_ is const after construction. The first match in table order wins,
// and the caller gets a copy.
std::optional<UserAccount> CMemberState::FindByCookie(const std::string& cookie) const {
  for (const UserAccount& user : users_) {
    if (user.cookie == cookie) return user;
  }
  return std::nullopt;
}

// Takes no lock, and must not: VipInfo calls it while already holding the mutex, which is not
// recursive.
std::optional<UserAccount> CMemberState::FindByZid(const std::string& zid) const {
  for (const UserAccount& user : users_) {
    if (user.zid == zid) return user;
  }
  return std::nullopt;
}

void CMemberState::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Clearing the map destroys every UserState, so a reference from StateOf must not be kept past
  // the lock. token_counter_ is left running, so tokens made after a reset do not repeat earlier
  // ones.
  state_.clear();
  clock_offset_ = 0;
}

void CMemberState::SetClockOffset(long long seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  clock_offset_ = seconds;
}

long long CMemberState::Now() const {
  // Handlers call this with the mutex held, and it can also be called without it. The atomic
  // offset serves both; locking here would deadlock the handlers.
  return static_cast<long long>(std::time(nullptr)) + clock_offset_;
}

long long CMemberState::Today() const {
  const time_t now = static_cast<time_t>(Now());
  struct tm local {};
  // Without a local time the day falls back to the UTC day number.
  if (localtime_r(&now, &local) == nullptr) return now / 86400;
  // Local calendar day: seconds of local midnight divided by a day.
  return (static_cast<long long>(now) + local.tm_gmtoff) / 86400;
}

// The caller must hold the mutex. The entry is created on first use with the default VIP data;
// later calls leave `vip` alone, so an entry that SetVip made null stays null. Map references
// survive later insertions, so the result stays usable while other users are added.
CMemberState::UserState& CMemberState::StateOf(const std::string& zid) {
  auto found = state_.find(zid);
  if (found != state_.end()) return found->second;
  UserState& fresh = state_[zid];
  fresh.vip = DefaultVip(zid);
  return fresh;
}

Json::Value CMemberState::DefaultVip(const std::string& zid) const {
  Json::Value entry(Json::objectValue);
  Json::Value& type = entry["VipType"];
  type["value"] = "1";
  type["key_desc"] = "Member type";
  type["value_desc"] = "Annual member";
  Json::Value& level = entry["VipLevel"];
  level["value"] = "3";
  level["vip_url"] = "/vip/level/" + zid;
  level["key_desc"] = "Member level";
  level["value_desc"] = "Level 3";
  level["icon"] = "icons/vip_3.png";
  level["tips_cxt"] = "Thank you for being a member";
  level["tips_title"] = "Member";
  Json::Value& status = entry["VipStatus"];
  status["value"] = "1";
  status["key_desc"] = "Member status";
  status["value_desc"] = "Active";
  return entry;
}

// The counter makes each token distinct even if the random part repeats, giving text such as
// "tk7x" followed by a number below 1000000007. The counter is a plain integer guarded by the
// caller's lock; the generator is per thread and seeded once in each.
std::string CMemberState::NewToken() {
  static thread_local std::mt19937_64 rng(std::random_device{}());
  return "tk" + std::to_string(++token_counter_) + "x" + std::to_string(rng() % 1000000007ULL);
}

Json::Value CMemberState::Call(const std::string& method, const std::string& zid,
                               const std::string& app,
                               const std::map<std::string, std::string>& params) {
  // Held until the handler returns, so its checks and its updates form one step for other threads.
  std::lock_guard<std::mutex> lock(mutex_);
  // May be null. Handlers that receive it check for that and answer as if the catalogue held no
  // entries.
  const CProductCatalogue* cat = catalogue_ != nullptr ? catalogue_->Find(app) : nullptr;
  ProductState& s = StateOf(zid).products[app];
  if (method == "Exp.getUserExp") return GetUserExp(s, cat);
  if (method == "Publish.getVer") return GetVersion(cat, params);
  if (method == "Task.setUserTaskDone") return SetTaskDone(s, cat, params);
  if (method == "Task.getUserTasksState") return GetTaskStates(s, cat, params);
  if (method == "Privilege.addUserPrivilege") return AddPrivilege(s, cat, params);
  if (method == "Privilege.setUserPrivilegeState") return SetPrivilegeState(s, cat, params);
  if (method == "Privilege.getUserPrivileges") return GetPrivileges(s, cat, params);
  if (method == "Track.getUserTrack") return GetTrack(s, params);
  if (method == "Track.addUserTrack") return AddTrack(s, params);
  if (method == "Profile.getUserProfile") return GetProfile(s);
  if (method == "Profile.setUserProfile") return SetProfile(s, params);
  if (method == "Profile.addUserProfile") return AddProfile(s);
  return Error(kErrUnknownMethod, "unknown method");
}

Json::Value CMemberState::GetUserExp(ProductState& s, const CProductCatalogue* cat) {
  Json::Value data(Json::objectValue);
  // The cast names one of Json::Value's integer types exactly; a plain long long would be
  // ambiguous on platforms where Json::Int64 is a different type.
  data["exp"] = static_cast<Json::Int64>(s.exp);
  // The level is derived from the experience on each call and not stored, so it cannot drift from
  // `exp`.
  data["level"] = cat != nullptr ? cat->LevelOf(s.exp) : 0;
  return Ok(data);
}

Json::Value CMemberState::GetVersion(const CProductCatalogue* cat,
                                     const std::map<std::string, std::string>& p) {
  const std::string* force = Param(p, "force");
  // Checked for form only: the reply is the same for "0" and "1". Without a catalogue the call
  // still succeeds, with an empty data object.
  if (force == nullptr || (*force != "0" && *force != "1")) {
    return Error(kErrBadParameter, "force must be 0 or 1");
  }
  Json::Value data(Json::objectValue);
  if (cat != nullptr) {
    data["task"] = cat->task_edition();
    data["privilege"] = cat->privilege_edition();
    data["message"] = cat->message_edition();
  }
  return Ok(data);
}

// Counts one completion and pays its experience. Checks run in a fixed order that decides which
// error is seen: parameters, catalogue, dependency, one-time limit, daily limit, online time. The
// counters change only after all have passed.
Json::Value CMemberState::SetTaskDone(ProductState& s, const CProductCatalogue* cat,
                                      const std::map<std::string, std::string>& p) {
  const std::string* id_text = Param(p, "taskid");
  int taskid = 0;
  if (id_text == nullptr || !ParseId(*id_text, &taskid)) {
    return Error(kErrBadParameter, "taskid missing or malformed");
  }
  std::string rank;
  if (const std::string* ext = Param(p, "ext")) {
    Json::Value parsed;
    if (!ParseJson(*ext, &parsed) || !parsed.isObject()) {
      return Error(kErrBadParameter, "ext is not a JSON object");
    }
    static constexpr char kRank[] = "rank";
    // The find takes a begin and an end pointer, so the 4 leaves out the terminating null. Only a
    // string counts: {"rank":"2"} is used, while {"rank":2} is ignored without an error.
    const Json::Value* r = parsed.find(kRank, kRank + 4);
    if (r != nullptr && r->isString()) rank = r->asString();
  }
  const TaskRule* rule = cat != nullptr ? cat->Task(taskid) : nullptr;
  if (rule == nullptr) return Error(kErrTaskUnknown, "no such task");
  const long long today = Today();
  // Creates the record even if a later check refuses the call. That is harmless to the totals,
  // because only ids in the catalogue get this far and the counts start at zero.
  TaskRecord& rec = s.tasks[taskid];
  // A new day clears only the daily counts; totaltimes, mtime and rank carry over.
  if (rec.day != today) {
    rec.todaytimes = 0;
    rec.todayexp = 0;
    rec.day = today;
  }
  if (rule->dependtask != 0) {
    const auto dep = s.tasks.find(rule->dependtask);
    // totaltimes is tested as well as presence, because a refused attempt can leave a record that
    // was never completed. The dependency may have been done on any earlier day.
    if (dep == s.tasks.end() || dep->second.totaltimes == 0) {
      return Error(kErrTaskDependency, "the task it depends on is not done");
    }
  }
  // Tested before the daily limit, so repeating a one-time task on the same day answers "already
  // done" and not "already counted today".
  if (rule->limit != 0 && rec.totaltimes > 0) return Error(kErrTaskDoneOnce, "already done");
  if (rec.todaytimes >= rule->limitday) return Error(kErrTaskDoneToday, "already counted today");
  if (taskid == kOnlineTask) {
    const auto times = s.track_times.find(kOnlineTask);
    const auto day = s.track_day.find(kOnlineTask);
    // The stored day must be compared too: the count is reset only when the track is next used, so
    // yesterday's four reports may still be there.
    if (times == s.track_times.end() || day == s.track_day.end() || day->second != today ||
        times->second < kTrackReportsPerDay) {
      return Error(kErrTaskNotAllowed, "online time not reached");
    }
  }
  int exp = rule->exp;
  const int rank_number = Atoi(rank);
  // Ranks count from 1 and the list from 0: with exprank {50, 30, 10}, rank "2" takes index 1 and
  // pays 30. A rank outside the list keeps the rule's plain `exp`.
  if (!rule->exprank.empty() && rank_number >= 1 &&
      static_cast<size_t>(rank_number) <= rule->exprank.size()) {
    exp = rule->exprank[static_cast<size_t>(rank_number) - 1];
  }
  rec.todaytimes += 1;
  rec.todayexp += exp;
  rec.totaltimes += 1;
  rec.mtime = Now();
  // A completion without a rank keeps the one recorded earlier.
  if (!rank.empty()) rec.rank = rank;
  s.exp += exp;
  Json::Value data(Json::objectValue);
  data["exp"] = exp;
  data["taskid"] = taskid;
  data["todaytimes"] = rec.todaytimes;
  return Ok(data);
}

Json::Value CMemberState::GetTaskStates(ProductState& s, const CProductCatalogue* cat,
                                        const std::map<std::string, std::string>& p) {
  const std::string* list = Param(p, "taskids");
  std::vector<int> ids;
  if (list == nullptr) return Error(kErrBadParameter, "taskids missing");
  // An empty list (a client whose catalogue holds no task) asks for nothing:
  // no data, which the client takes as an empty status list.
  if (list->empty()) return Error(kErrTaskUnknown, "no task data");
  if (!ParseIdList(*list, &ids)) return Error(kErrBadParameter, "taskids malformed");
  const long long today = Today();
  Json::Value data(Json::arrayValue);
  for (int id : ids) {
    const TaskRule* rule = cat != nullptr ? cat->Task(id) : nullptr;
    // Ids outside the catalogue are left out of the reply and do not fail it; an id listed twice
    // is answered twice. If nothing remains, the call ends in an error below.
    if (rule == nullptr) continue;
    Json::Value item(Json::objectValue);
    item["taskid"] = id;
    const auto found = s.tasks.find(id);
    // Works on a copy, so a query neither creates a record nor stores the day change; SetTaskDone
    // does that at the next attempt.
    TaskRecord rec = found != s.tasks.end() ? found->second : TaskRecord{};
    if (rec.day != today) {
      rec.todaytimes = 0;
      rec.todayexp = 0;
    }
    item["todayexp"] = rec.todayexp;
    item["todaytimes"] = rec.todaytimes;
    item["totaltimes"] = rec.totaltimes;
    item["mtime"] = static_cast<Json::Int64>(rec.mtime);
    item["endtime"] = 0;
    if (!rec.rank.empty()) item["ext"]["rank"] = rec.rank;
    data.append(item);
  }
  if (data.empty()) return Error(kErrTaskUnknown, "no task data");
  return Ok(data);
}

Json::Value CMemberState::AddPrivilege(ProductState& s, const CProductCatalogue* cat,
                                       const std::map<std::string, std::string>& p) {
  const std::string* id_text = Param(p, "pid");
  int pid = 0;
  if (id_text == nullptr || !ParseId(*id_text, &pid)) {
    return Error(kErrBadParameter, "pid missing or malformed");
  }
  const PrivilegeRule* rule = cat != nullptr ? cat->Privilege(pid) : nullptr;
  if (rule == nullptr) return Error(kErrPrivUnknown, "no such privilege");
  // The record may be created by an attempt that the level then refuses, so holding a privilege is
  // decided by getstate, not by the record's presence.
  PrivRecord& rec = s.privileges[pid];
  if (rec.getstate == 1) return Error(kErrPrivObtained, "already obtained");
  // `cat` cannot be null here, because a rule was found in it.
  const int level = cat->LevelOf(s.exp);
  // Every condition must hold: ">=" 3 together with "<" 6 admits level 4 and refuses level 6. A
  // rule without conditions admits any level.
  for (const LevelCondition& condition : rule->level_conditions) {
    if (!CompareInt(condition.level, condition.op, level)) {
      return Error(kErrPrivLevel, "level too low");
    }
  }
  rec.getstate = 1;
  rec.gettime = Now();
  Json::Value data(Json::objectValue);
  data["pid"] = pid;
  return Ok(data);
}

Json::Value CMemberState::SetPrivilegeState(ProductState& s, const CProductCatalogue* cat,
                                            const std::map<std::string, std::string>& p) {
  const std::string* id_text = Param(p, "pid");
  const std::string* state_text = Param(p, "state");
  int pid = 0;
  if (id_text == nullptr || !ParseId(*id_text, &pid) || state_text == nullptr ||
      (*state_text != "0" && *state_text != "1")) {
    return Error(kErrBadParameter, "pid or state missing or malformed");
  }
  if (cat == nullptr || cat->Privilege(pid) == nullptr) {
    return Error(kErrPrivUnknown, "no such privilege");
  }
  const auto found = s.privileges.find(pid);
  if (found == s.privileges.end() || found->second.getstate != 1) {
    return Error(kErrPrivNotObtained, "privilege not obtained");
  }
  found->second.usestate = *state_text == "1" ? 1 : 0;
  // Stamped when switching off as well as on, though GetPrivileges reports the time only while
  // usestate is 1.
  found->second.usetime = Now();
  Json::Value data(Json::objectValue);
  data["pid"] = pid;
  data["state"] = found->second.usestate;
  return Ok(data);
}

Json::Value CMemberState::GetPrivileges(ProductState& s, const CProductCatalogue* cat,
                                        const std::map<std::string, std::string>& p) {
  const std::string* list = Param(p, "pids");
  std::vector<int> ids;
  if (list == nullptr) return Error(kErrBadParameter, "pids missing");
  if (list->empty()) return Error(kErrPrivUnknown, "no privilege data");
  if (!ParseIdList(*list, &ids)) return Error(kErrBadParameter, "pids malformed");
  Json::Value data(Json::arrayValue);
  for (int id : ids) {
    if (cat == nullptr || cat->Privilege(id) == nullptr) continue;
    const auto found = s.privileges.find(id);
    const PrivRecord rec = found != s.privileges.end() ? found->second : PrivRecord{};
    Json::Value item(Json::objectValue);
    item["pid"] = id;
    item["getstate"] = rec.getstate;
    if (rec.getstate == 1) item["gettime"] = static_cast<Json::Int64>(rec.gettime);
    item["usestate"] = rec.usestate;
    if (rec.usestate == 1) item["usetime"] = static_cast<Json::Int64>(rec.usetime);
    item["endtime"] = 0;
    // Repeats getstate under a second name; the two have no separate source.
    item["status"] = rec.getstate;
    data.append(item);
  }
  if (data.empty()) return Error(kErrPrivUnknown, "no privilege data");
  return Ok(data);
}

Json::Value CMemberState::GetTrack(ProductState& s, const std::map<std::string, std::string>& p) {
  const std::string* id_text = Param(p, "trackid");
  int trackid = 0;
  if (id_text == nullptr || !ParseId(*id_text, &trackid)) {
    return Error(kErrBadParameter, "trackid missing or malformed");
  }
  if (!HasRoomForTrack(s, trackid)) return Error(kErrBadParameter, "too many track ids");
  const long long today = Today();
  // A track id not seen before reads as day 0 and gets its entries here. For a known id this is
  // the daily reset, done on reading as well as on reporting.
  if (s.track_day[trackid] != today) {
    s.track_day[trackid] = today;
    s.track_times[trackid] = 0;
  }
  // An existing token is returned unchanged, so asking again does not invalidate one the client
  // already holds. There is one token per product, shared by all its track ids.
  if (s.track_token.empty()) s.track_token = NewToken();
  Json::Value data(Json::objectValue);
  data["times"] = s.track_times[trackid];
  data["ext"]["token"] = s.track_token;
  data["time"] = static_cast<Json::Int64>(Now());
  return Ok(data);
}

Json::Value CMemberState::AddTrack(ProductState& s, const std::map<std::string, std::string>& p) {
  const std::string* id_text = Param(p, "trackid");
  const std::string* token = Param(p, "token");
  int trackid = 0;
  if (id_text == nullptr || !ParseId(*id_text, &trackid) || token == nullptr) {
    return Error(kErrBadParameter, "trackid or token missing");
  }
  // Checked before any count is touched. The empty test means a report cannot succeed until
  // GetTrack has issued a token, even if the client sends an empty one.
  if (s.track_token.empty() || *token != s.track_token) {
    return Error(kErrTrackToken, "track token not valid");
  }
  if (!HasRoomForTrack(s, trackid)) return Error(kErrBadParameter, "too many track ids");
  const long long today = Today();
  if (s.track_day[trackid] != today) {
    s.track_day[trackid] = today;
    s.track_times[trackid] = 0;
  }
  int& times = s.track_times[trackid];
  // Further reports succeed but the count stays put: after four, a fifth still answers 4.
  if (times < kTrackReportsPerDay) ++times;
  // Each accepted report uses up its token, so sending the same request twice counts once. The
  // client must take the new token from the reply for its next report.
  s.track_token = NewToken();
  Json::Value data(Json::objectValue);
  data["times"] = times;
  data["ext"]["token"] = s.track_token;
  return Ok(data);
}

Json::Value CMemberState::GetProfile(ProductState& s) {
  // No profile and an empty profile differ: the first is an error, the second answers an empty
  // object.
  if (!s.profile) return Error(kErrProfileUnknown, "no profile");
  Json::Value data(Json::objectValue);
  for (const auto& [name, value] : *s.profile) data[name] = value;
  return Ok(data);
}

Json::Value CMemberState::SetProfile(ProductState& s, const std::map<std::string, std::string>& p) {
  const std::string* text = Param(p, "profile");
  Json::Value parsed;
  if (text == nullptr || !ParseJson(*text, &parsed) || !parsed.isObject() || parsed.empty()) {
    return Error(kErrBadParameter, "profile is not a JSON object");
  }
  // All names and values are checked before the first is stored, so a malformed item leaves the
  // profile unchanged. isString comes before asString because jsoncpp throws when asked for the
  // text of an object or array.
  for (const std::string& name : parsed.getMemberNames()) {
    const Json::Value& value = parsed[name];
    if (name.empty() || name.size() > kMaxProfileName || !value.isString() ||
        value.asString().size() > kMaxProfileValue || !IsValidUtf8(name) ||
        !IsValidUtf8(value.asString())) {
      return Error(kErrBadParameter, "profile item malformed");
    }
  }
  if (!s.profile) return Error(kErrProfileUnknown, "no profile");
  for (const std::string& name : parsed.getMemberNames()) {
    // Only new names count against the limit; a full profile can still have its existing items
    // replaced.
    if (s.profile->count(name) == 0 && s.profile->size() >= kMaxProfileItems) {
      return Error(kErrBadParameter, "too many profile items");
    }
    (*s.profile)[name] = parsed[name].asString();
  }
  return Ok(Json::Value(Json::objectValue));
}

Json::Value CMemberState::AddProfile(ProductState& s) {
  // Repeating the call keeps the items already stored and succeeds again.
  if (!s.profile) s.profile.emplace();
  return Ok(Json::Value(Json::objectValue));
}

Json::Value CMemberState::GetScore(const std::string& zid) {
  std::lock_guard<std::mutex> lock(mutex_);
  UserState& user = StateOf(zid);
  Json::Value data(Json::objectValue);
  data["score"] = user.score;
  data["level"] = user.score_level;
  return Ok(data);
}

Json::Value CMemberState::UpgradeScore(const std::string& zid, int level) {
  std::lock_guard<std::mutex> lock(mutex_);
  UserState& user = StateOf(zid);
  int incr = 0;
  // Only a rise is paid, for each level gained: from 2 to 5 adds 3 * 10 = 30. Repeating the call
  // with the same or a lower level leaves both values alone and answers incr 0.
  if (level > user.score_level) {
    incr = (level - user.score_level) * kScorePerLevel;
    user.score += incr;
    user.score_level = level;
  }
  Json::Value data(Json::objectValue);
  data["score"] = user.score;
  data["incr"] = incr;
  data["level"] = user.score_level;
  return Ok(data);
}

Json::Value CMemberState::VipInfo(const std::string& zids) {
  std::lock_guard<std::mutex> lock(mutex_);
  Json::Value data(Json::objectValue);
  size_t start = 0;
  size_t count = 0;
  while (start <= zids.size() && count++ < kMaxIdsPerRequest) {
    size_t comma = zids.find(',', start);
    if (comma == std::string::npos) comma = zids.size();
    const std::string zid = zids.substr(start, comma - start);
    // Tested before StateOf, which would otherwise create state for any id in the list. Unknown
    // ids are simply missing from the reply, and so are users whose entry was set to null.
    if (FindByZid(zid)) {
      const Json::Value& vip = StateOf(zid).vip;
      if (!vip.isNull()) data[zid] = vip;
    }
    start = comma + 1;
  }
  return Ok(data);
}

bool CMemberState::SetVip(const std::string& zid, const Json::Value& entry) {
  // Safe ahead of the lock, since the user table does not change.
  if (!FindByZid(zid)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  StateOf(zid).vip = entry;
  return true;
}

Json::Value CMemberState::Dump(const std::string& zid, const std::string& app) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Reading the state of an account or product never seen keeps nothing, so
  // that reads of arbitrary ids do not grow the state.
  UserState fresh;
  // Uses find and not StateOf, with local defaults standing in for missing state; both locals must
  // outlive the references taken below.
  const auto found = state_.find(zid);
  if (found == state_.end()) fresh.vip = DefaultVip(zid);
  const UserState& user = found != state_.end() ? found->second : fresh;
  const ProductState empty;
  const auto product = user.products.find(app);
  const ProductState& s = product != user.products.end() ? product->second : empty;
  Json::Value out(Json::objectValue);
  out["exp"] = static_cast<Json::Int64>(s.exp);
  out["score"] = user.score;
  out["score_level"] = user.score_level;
  // Records are shown as stored, without the day check the other calls make, so todaytimes and the
  // track counts may belong to an earlier day. A section with no records is absent from the
  // result.
  for (const auto& [id, rec] : s.tasks) {
    Json::Value& t = out["tasks"][std::to_string(id)];
    t["todaytimes"] = rec.todaytimes;
    t["totaltimes"] = rec.totaltimes;
    t["rank"] = rec.rank;
  }
  for (const auto& [id, rec] : s.privileges) {
    Json::Value& p = out["privileges"][std::to_string(id)];
    p["getstate"] = rec.getstate;
    p["usestate"] = rec.usestate;
  }
  if (s.profile) {
    // Set explicitly so that an empty profile appears as an empty object and can be told from
    // none.
    out["profile"] = Json::Value(Json::objectValue);
    for (const auto& [name, value] : *s.profile) out["profile"][name] = value;
  }
  for (const auto& [id, times] : s.track_times) out["track"][std::to_string(id)] = times;
  out["vip"] = user.vip;
  return out;
}

}  // namespace member_service
