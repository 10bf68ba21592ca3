// The users the service knows and everything it keeps for them: experience,
// task completions per day, privileges, profile items, the online-time track,
// score and VIP data. Every operation answers the reply the member service
// sends (a JSON object with "errno" and, on success, "data"); the caller adds
// "guid" and "time". Thread-safe: one lock guards the whole state.
#pragma once

#include <json/json.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"

namespace member_service {

// Error numbers the service answers.
enum ServiceErrno : int {
  kErrBadParameter = 1001,     // missing, malformed or oversized parameter
  kErrBadSignature = 1002,     // unknown application, wrong appkey or guid/sign mismatch
  kErrNotSignedIn = 1003,      // Cookie header or cookie values do not name the user
  kErrUnknownMethod = 1004,    // no such method on this path
  kErrCookieParams = 1101,     // the service wants the cookie values as parameters
  kErrTaskUnknown = 2001,      // task not in the catalogue / no task data
  kErrTaskNotAllowed = 2002,   // the task's requirement is not met yet
  kErrTaskDoneToday = 2005,    // the day's completions are used up
  kErrTaskDoneOnce = 2006,     // a one-time task already done
  kErrTaskDependency = 2012,   // the task it depends on was never done
  kErrPrivUnknown = 3001,      // privilege not in the catalogue / no privilege data
  kErrPrivLevel = 3002,        // the user's level does not meet the privilege's condition
  kErrPrivObtained = 3004,     // privilege already obtained
  kErrPrivNotObtained = 3007,  // switching a privilege the user does not hold
  kErrTrackToken = 5001,       // track report without the current token
  kErrProfileUnknown = 7002,   // the user has no profile (add it first)
};

// The most track ids whose report counts one user keeps per product; a call
// with a further id is refused (kErrBadParameter).
constexpr size_t kMaxTracksPerProduct = 256;

// One user of the table: account id, the Cookie header text and the two
// cookie values the client may send as parameters.
struct UserAccount {
  std::string zid;
  std::string cookie;
  std::string q;
  std::string t;
};

// Parses "zid:cookie:q:t" (the cookie text may contain colons); false when a
// part is empty.
bool ParseUserArg(const std::string& arg, UserAccount* user);

class CMemberState {
 public:
  CMemberState(const CCatalogue* catalogue, std::vector<UserAccount> users);

  // The user whose cookie text is `cookie`, or nothing.
  std::optional<UserAccount> FindByCookie(const std::string& cookie) const;
  // The user with account id `zid`, or nothing.
  std::optional<UserAccount> FindByZid(const std::string& zid) const;

  // Drops every user's state (users and VIP entries return to their defaults).
  void Reset();
  // Seconds added to the wall clock for every service time and day.
  void SetClockOffset(long long seconds);
  // The service time now, seconds since 1970.
  long long Now() const;

  // Member-service methods for user `zid` of product `app`; `params` are the
  // decoded request parameters.
  Json::Value Call(const std::string& method, const std::string& zid, const std::string& app,
                   const std::map<std::string, std::string>& params);

  // Score service: the GET reply and the POST (upgrade) reply.
  Json::Value GetScore(const std::string& zid);
  Json::Value UpgradeScore(const std::string& zid, int level);

  // Passport hub: VIP entries of the listed account ids (comma-separated).
  Json::Value VipInfo(const std::string& zids);
  // Replaces the VIP entry of `zid` (null removes it); false for an unknown user.
  bool SetVip(const std::string& zid, const Json::Value& entry);

  // The state of one user and product as JSON, for the control API.
  Json::Value Dump(const std::string& zid, const std::string& app);

 private:
  struct TaskRecord {
    int todaytimes = 0;
    int todayexp = 0;
    long long day = -1;  // day number of the today* counts
    int totaltimes = 0;
    long long mtime = 0;
    std::string rank;
  };
  struct PrivRecord {
    int getstate = 0;
    long long gettime = 0;
    int usestate = 0;
    long long usetime = 0;
  };
  struct ProductState {
    long long exp = 0;
    std::map<int, TaskRecord> tasks;
    std::map<int, PrivRecord> privileges;
    std::optional<std::map<std::string, std::string>> profile;
    std::map<int, int> track_times;  // track id -> reports today
    std::map<int, long long> track_day;
    std::string track_token;
  };
  struct UserState {
    std::map<std::string, ProductState> products;
    int score = 0;
    int score_level = 0;
    Json::Value vip;
  };

  long long Today() const;
  UserState& StateOf(const std::string& zid);
  Json::Value DefaultVip(const std::string& zid) const;
  std::string NewToken();

  Json::Value GetUserExp(ProductState& s, const CProductCatalogue* cat);
  Json::Value GetVersion(const CProductCatalogue* cat, const std::map<std::string, std::string>& p);
  Json::Value SetTaskDone(ProductState& s, const CProductCatalogue* cat,
                          const std::map<std::string, std::string>& p);
  Json::Value GetTaskStates(ProductState& s, const CProductCatalogue* cat,
                            const std::map<std::string, std::string>& p);
  Json::Value AddPrivilege(ProductState& s, const CProductCatalogue* cat,
                           const std::map<std::string, std::string>& p);
  Json::Value SetPrivilegeState(ProductState& s, const CProductCatalogue* cat,
                                const std::map<std::string, std::string>& p);
  Json::Value GetPrivileges(ProductState& s, const CProductCatalogue* cat,
                            const std::map<std::string, std::string>& p);
  Json::Value GetTrack(ProductState& s, const std::map<std::string, std::string>& p);
  Json::Value AddTrack(ProductState& s, const std::map<std::string, std::string>& p);
  Json::Value GetProfile(ProductState& s);
  Json::Value SetProfile(ProductState& s, const std::map<std::string, std::string>& p);
  Json::Value AddProfile(ProductState& s);

  const CCatalogue* catalogue_;
  const std::vector<UserAccount> users_;
  mutable std::mutex mutex_;
  std::map<std::string, UserState> state_;
  // Read by Now() without the mutex, from every worker thread.
  std::atomic<long long> clock_offset_{0};
  unsigned long long token_counter_ = 0;
};

}  // namespace member_service
