// What the service keeps per user: awards seen in later status reads, daily
// limits and dependencies, privileges, track tokens, profile items, score and
// VIP data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "service_fixture.h"

namespace mstest {
namespace {

using MemberStateTest = ServiceTest;

int Errno(const HttpReply& reply) { return reply.json["errno"].asInt(); }

// Runs member-service with `args` until it exits by itself (killed after
// 30 s); its standard error in `message`. The waitpid status, or -1.
int RunToExit(const std::vector<std::string>& args, std::string* message) {
  std::vector<std::string> argv_text = {vektest::MemberServicePath()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers reach into argv_text, so that list must be complete before this loop; a later
  // insert could move the strings. posix_spawn wants a null pointer at the end.
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int err[2];
  // O_CLOEXEC keeps both pipe ends from the program; the copy that dup2 puts on its standard error
  // does not carry the flag and stays open.
  if (pipe2(err, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go before reading, or read would never see the end
  // of the stream after the program exits.
  close(err[1]);
  if (spawned != 0) {
    close(err[0]);
    return -1;
  }
  // Standard error closes when the program exits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    // The time left is worked out anew for each pass, so the 30 s cover the whole reading loop and
    // a program that keeps writing cannot extend them.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd p{err[0], POLLIN, 0};
    // poll gives 0 on time-out and -1 on error, and both end in the kill. The child is still
    // reaped below, and its status then fails WIFEXITED, which is how a caller tells a hang from a
    // refusal.
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    char buffer[512];
    const ssize_t n = read(err[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    message->append(buffer, static_cast<size_t>(n));
  }
  close(err[0]);
  int status = -1;
  waitpid(pid, &status, 0);
  return status;
}

TEST_F(MemberStateTest, AwardIsSeenInTheNextStatusRead) {
  const Caller c = caller();
  HttpReply before = c.Call("Task.getUserTasksState", {{"taskids", "1001,1002,999999"}});
  ASSERT_EQ(Errno(before), 0) << before.body;
  ASSERT_EQ(before.json["data"].size(), 2u);  // the unknown id is left out
  EXPECT_EQ(before.json["data"][0]["todaytimes"].asInt(), 0);
  // Taken before the award, so the later check holds whatever exp the user starts with.
  const int exp_before = c.Call("Exp.getUserExp").json["data"]["exp"].asInt();

  // The ext value is percent-encoded JSON, {"rank":"7"}, which the status read below gives back as
  // an object.
  HttpReply done =
      c.Call("Task.setUserTaskDone", {{"ext", "%7B%22rank%22%3A%227%22%7D"}, {"taskid", "1001"}});
  ASSERT_EQ(Errno(done), 0) << done.body;
  const int exp = done.json["data"]["exp"].asInt();
  EXPECT_GT(exp, 0);
  EXPECT_TRUE(done.json["time"].isInt64());

  HttpReply after = c.Call("Task.getUserTasksState", {{"taskids", "1001"}});
  EXPECT_EQ(after.json["data"][0]["todaytimes"].asInt(), 1);
  EXPECT_EQ(after.json["data"][0]["totaltimes"].asInt(), 1);
  EXPECT_EQ(after.json["data"][0]["todayexp"].asInt(), exp);
  EXPECT_EQ(after.json["data"][0]["ext"]["rank"].asString(), "7");
  EXPECT_EQ(c.Call("Exp.getUserExp").json["data"]["exp"].asInt(), exp_before + exp);

  // Counted once a day (limitday 1); a new day counts again.
  EXPECT_EQ(Errno(c.Call("Task.setUserTaskDone", {{"taskid", "1001"}})), 2005);
  // 86400 s are one day, so the service's clock moves to the next day: todaytimes falls back to 0
  // and the daily limit that just gave 2005 is open again.
  Control("clock?offset=86400");
  EXPECT_EQ(
      c.Call("Task.getUserTasksState", {{"taskids", "1001"}}).json["data"][0]["todaytimes"].asInt(),
      0);
  EXPECT_EQ(Errno(c.Call("Task.setUserTaskDone", {{"taskid", "1001"}})), 0);

  // Reset forgets everything.
  Control("reset");
  EXPECT_EQ(c.Call("Exp.getUserExp").json["data"]["exp"].asInt(), 0);
}

TEST_F(MemberStateTest, TaskRulesAnswerTheCodesTheClientHandles) {
  const Caller c = caller();
  struct Case {
    const char* taskid;
    int expected;
  } cases[] = {
      {"999999", 2001},  // not in the catalogue
      {"1017", 2012},    // depends on 1016, never done
      {"1002", 2002},    // online time not reached by the track
      {"abc", 1001},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Errno(c.Call("Task.setUserTaskDone", {{"taskid", k.taskid}})), k.expected)
        << k.taskid;
  }
  // None of these ids is known, which is an error; the award test shows that an unknown id among
  // known ones is just left out.
  EXPECT_EQ(Errno(c.Call("Task.getUserTasksState", {{"taskids", "5,6"}})), 2001);
  EXPECT_EQ(Errno(c.Call("Task.getUserTasksState", {{"taskids", "1001,,1002"}})), 1001);
  // An empty list (a client without tasks) has no data; a missing one is a fault.
  EXPECT_EQ(Errno(c.Call("Task.getUserTasksState", {{"taskids", ""}})), 2001);
  EXPECT_EQ(Errno(c.Call("Task.getUserTasksState")), 1001);
  // Once the dependency is done, the dependent task counts.
  ASSERT_EQ(Errno(c.Call("Task.setUserTaskDone", {{"taskid", "1016"}})), 0);
  // The same call gave 2012 above, so it is the completion of 1016 that makes the difference.
  EXPECT_EQ(Errno(c.Call("Task.setUserTaskDone", {{"taskid", "1017"}})), 0);
  // Task 1003 has limitday 3: the fourth completion of the day is refused.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Errno(c.Call("Task.setUserTaskDone", {{"taskid", "1003"}})), 0);
  EXPECT_EQ(Errno(c.Call("Task.setUserTaskDone", {{"taskid", "1003"}})), 2005);
}

TEST_F(MemberStateTest, TrackNeedsTheCurrentTokenAndUnlocksTheOnlineTask) {
  const Caller c = caller();
  EXPECT_EQ(Errno(c.Call("Track.addUserTrack", {{"trackid", "1002"}, {"token", "guess"}})), 5001);
  HttpReply track = c.Call("Track.getUserTrack", {{"trackid", "1002"}});
  ASSERT_EQ(Errno(track), 0) << track.body;
  // Fetching the track hands out a token without counting as a report, so times starts at 0.
  EXPECT_EQ(track.json["data"]["times"].asInt(), 0);
  EXPECT_TRUE(track.json["data"]["time"].isInt64());
  std::string token = track.json["data"]["ext"]["token"].asString();
  // Each accepted report answers with a new token, and the loop passes it on: the first token
  // comes from getUserTrack, the later ones from the report before, while times goes 1, 2, 3, 4.
  for (int i = 1; i <= 4; ++i) {
    HttpReply report = c.Call("Track.addUserTrack", {{"trackid", "1002"}, {"token", token}});
    ASSERT_EQ(Errno(report), 0) << report.body;
    EXPECT_EQ(report.json["data"]["times"].asInt(), i);
    const std::string next = report.json["data"]["ext"]["token"].asString();
    EXPECT_NE(next, token);
    token = next;
  }
  // A spent token is refused; the online task now counts.
  EXPECT_EQ(Errno(c.Call("Track.addUserTrack", {{"trackid", "1002"}, {"token", "guess"}})), 5001);
  // The ext is {"token":"..."} with the token from the last report. Without any reports task 1002
  // answers 2002, as the rules test shows.
  EXPECT_EQ(Errno(c.Call("Task.setUserTaskDone",
                         {{"ext", "%7B%22token%22%3A%22" + token + "%22%7D"}, {"taskid", "1002"}})),
            0);
}

TEST_F(MemberStateTest, TrackIdsKeptPerUserAreBounded) {
  const Caller c = caller();
  const auto track = [&c](int id) {
    return Errno(c.Call("Track.getUserTrack", {{"trackid", std::to_string(id)}}));
  };
  for (int id = 1; id <= 256; ++id) ASSERT_EQ(track(id), 0) << id;
  // A further id is refused; the ids already kept still answer.
  EXPECT_EQ(track(257), 1001);
  // Tries the oldest and the newest id: the refused 257 must not have pushed either out.
  EXPECT_EQ(track(1), 0);
  EXPECT_EQ(track(256), 0);
}

TEST_F(MemberStateTest, UserTableFileNamesUsersAndEndlessFilesAreRefused) {
  const std::string path = vektest::TempRoot() + "/users.txt";
  {
    // The block ends the stream's life, so the text is flushed and the file closed before the
    // service reads it.
    std::ofstream out(path, std::ios::binary);
    // The file mixes a comment, an empty line and CRLF line ends. The cookie Q=a:b; T=c holds a
    // colon itself, so the line has four colons for four fields: the zid ends at the first, and q
    // and t have to be taken from the end.
    out << "# zid:cookie:q:t\r\n\r\n200000002:Q=a:b; T=c:qa:ta\r\n";
  }
  vektest::MemberServiceRunner service;
  ASSERT_TRUE(service.Start({"--users", path, "--tasks", "3"}));
  User user;
  user.zid = "200000002";
  user.cookie = "Q=a:b; T=c";
  user.q = "qa";
  user.t = "ta";
  HttpReply reply = Caller(service, user).Call("Exp.getUserExp");
  EXPECT_EQ(Errno(reply), 0) << reply.body;
  EXPECT_EQ(Errno(Caller(service, User()).Call("Exp.getUserExp")), 1003);  // no demo user

  // A source without end is refused instead of being read into one line.
  std::string message;
  // /dev/zero yields zero bytes without a line break. The run has to end by itself within
  // RunToExit's 30 s; a killed one would fail WIFEXITED.
  const int status = RunToExit(
      {"--users", "/dev/zero", "--write-deploy-config", vektest::TempRoot() + "/unused.ini"},
      &message);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 2);  // a bad option value
  EXPECT_NE(message.find("user table too large"), std::string::npos) << message;
}

TEST_F(MemberStateTest, PrivilegesFollowLevelAndOwnership) {
  const Caller c = caller();
  // 5002 wants level 1, which the level table gives at experience 0; 5004
  // wants level 3 (experience 40).
  EXPECT_EQ(Errno(c.Call("Privilege.setUserPrivilegeState", {{"pid", "5002"}, {"state", "1"}})),
            3007);
  // Adding gives the ownership that the state change above lacked (3007), and that makes a second
  // add fail (3004).
  EXPECT_EQ(Errno(c.Call("Privilege.addUserPrivilege", {{"pid", "5002"}})), 0);
  EXPECT_EQ(Errno(c.Call("Privilege.addUserPrivilege", {{"pid", "5002"}})), 3004);
  EXPECT_EQ(Errno(c.Call("Privilege.addUserPrivilege", {{"pid", "5004"}})), 3002);
  EXPECT_EQ(Errno(c.Call("Privilege.addUserPrivilege", {{"pid", "77"}})), 3001);
  EXPECT_EQ(Errno(c.Call("Privilege.setUserPrivilegeState", {{"pid", "5002"}, {"state", "1"}})), 0);
  // The privilege is owned by now, so the state value alone is at fault.
  EXPECT_EQ(Errno(c.Call("Privilege.setUserPrivilegeState", {{"pid", "5002"}, {"state", "7"}})),
            1001);
  HttpReply states = c.Call("Privilege.getUserPrivileges", {{"pids", "5002,5003"}});
  ASSERT_EQ(states.json["data"].size(), 2u) << states.body;
  EXPECT_EQ(states.json["data"][0]["getstate"].asInt(), 1);
  EXPECT_EQ(states.json["data"][0]["usestate"].asInt(), 1);
  EXPECT_TRUE(states.json["data"][0]["gettime"].isInt64());
  EXPECT_EQ(states.json["data"][1]["getstate"].asInt(), 0);
  // A privilege the user does not own carries no gettime, so a reader has to test for the member
  // first.
  EXPECT_FALSE(states.json["data"][1].isMember("gettime"));
  EXPECT_EQ(Errno(c.Call("Privilege.getUserPrivileges", {{"pids", "1,2"}})), 3001);
  EXPECT_EQ(Errno(c.Call("Privilege.getUserPrivileges", {{"pids", ""}})), 3001);
  EXPECT_EQ(Errno(c.Call("Privilege.getUserPrivileges")), 1001);
}

TEST_F(MemberStateTest, ProfileMustBeAddedBeforeItemsAreWritten) {
  const Caller c = caller();
  // This is {"tip":"seen"}, percent-encoded.
  const std::string item = "%7B%22tip%22%3A%22seen%22%7D";
  EXPECT_EQ(Errno(c.Call("Profile.getUserProfile")), 7002);
  EXPECT_EQ(Errno(c.Call("Profile.setUserProfile", {{"profile", item}})), 7002);
  EXPECT_EQ(Errno(c.Call("Profile.addUserProfile")), 0);
  EXPECT_EQ(Errno(c.Call("Profile.setUserProfile", {{"profile", item}})), 0);
  // %5B1%5D is [1], valid JSON but not an object, so it is refused; the read that follows shows
  // that the item stored before is still there.
  EXPECT_EQ(Errno(c.Call("Profile.setUserProfile", {{"profile", "%5B1%5D"}})), 1001);
  EXPECT_EQ(c.Call("Profile.getUserProfile").json["data"]["tip"].asString(), "seen");
}

TEST_F(MemberStateTest, ScoreUpgradeAndVipData) {
  const std::string key = IniValue(runner_.deploy_config(), "keys", "score");
  const User user;
  // The sign is the MD5 of level, zid and key joined with "|", for example "4|" + zid + "|" + key,
  // with the key read from the service's own settings file. A level changed after signing would no
  // longer match.
  const auto form = [&](int level) {
    return "zid=" + user.zid + "&level=" + std::to_string(level) +
           "&sign=" + Md5Hex(std::to_string(level) + "|" + user.zid + "|" + key) + "&rand=-3";
  };
  HttpReply up = Post(Url("/score"), form(4));
  ASSERT_EQ(Errno(up), 0) << up.body;
  EXPECT_EQ(up.json["data"]["incr"].asInt(), 40);
  EXPECT_EQ(up.json["data"]["score"].asInt(), 40);
  // Reaching level 4 again adds nothing: the first post brought 40 points, the repeat brings 0.
  EXPECT_EQ(Post(Url("/score"), form(4)).json["data"]["incr"].asInt(), 0);
  // The write takes no cookie and needs the sign.
  EXPECT_EQ(Errno(Post(Url("/score"), form(5), user.cookie)), 1001);
  EXPECT_EQ(Errno(Post(Url("/score"), "zid=" + user.zid + "&level=5&sign=00&rand=1")), 1002);

  const std::string hub = "/api.php?o=HubApi&m=getDescInfoByGrpkey&zids=" + user.zid +
                          "&grpKey=gamevip&iconType=0&from=pcc_marn_tolv";
  HttpReply vip = Get(Url(hub));
  ASSERT_EQ(Errno(vip), 0) << vip.body;
  EXPECT_TRUE(vip.json["data"][user.zid]["VipLevel"]["icon"].isString());
  EXPECT_TRUE(vip.json["data"][user.zid]["VipType"]["value"].isString());
  // A changed entry is served; an unknown account has none.
  HttpReply set =
      Post(Url("/__control/vip?zid=" + user.zid), R"({"VipLevel":{"value":"5abc","icon":"i"}})");
  ASSERT_EQ(set.status, 200) << set.body;
  // The value comes back as the text "5abc", so it is not turned into a number on the way.
  EXPECT_EQ(Get(Url(hub)).json["data"][user.zid]["VipLevel"]["value"].asString(), "5abc");
  EXPECT_FALSE(Get(Url("/api.php?o=HubApi&m=getDescInfoByGrpkey&zids=42&grpKey=gamevip&iconType=0"
                       "&from=pcc_marn_tolv"))
                   .json["data"]
                   .isMember("42"));
  // Every parameter of the hub call is required.
  EXPECT_EQ(Errno(Get(Url("/api.php?o=HubApi&m=getDescInfoByGrpkey&zids=" + user.zid +
                          "&grpKey=gamevip"))),
            1001);
}

}  // namespace
}  // namespace mstest
