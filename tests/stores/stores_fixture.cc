/*
 * Prepares the process state the store tests depend on and supplies the files and records they
 * compare. PrepareProcess comes first: it creates the log folder, then loads the property store
 * from the stage folder and installs the store lookups. The log helpers read the error log back
 * from that same folder, afresh on each call. The byte helpers and the sample task keep no state,
 * so several threads can build the same sample independently.
 */
#include "stores_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "stores/store_managers.h"
#include "support/install_paths.h"
#include "support/share_data.h"
#include "test_env.h"

namespace storestest {
namespace {

std::string LogFolder() {
  return platform::Utf16ToUtf8(platform::RoamingAppDataFolder()) + "/Vektolv/TolvId";
}

}  // namespace

void PrepareProcess() {
  // Creates missing parents too and accepts a folder that already exists, so each test's SetUp can
  // repeat the call.
  std::filesystem::create_directories(LogFolder());
  tolvid::LoadShareDataFrom(platform::Utf8ToUtf16(vektest::StageDir()));
  tolvid::InstallStoreManagers();
}

void UseStageAsInstallFolder() {
  platform::RegWriteString(platform::Hive::kLocalMachine, tolvid::kAppPathsKey,
                           tolvid::kAppPathsValue, platform::Utf8ToUtf16(vektest::StageDir()));
}

std::vector<std::string> LogLines() {
  // If no log has been written yet, the stream fails to open, the loop ends at once and the result
  // is empty, so CountLog gives 0.
  std::ifstream in(LogFolder() + "/explogin.log", std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

int CountLog(const std::string& text) {
  // Only this process's lines: where the user's data folder is shared by
  // every process (Windows), other programs write the same log.
  char stamp[32];
  // Pads the process id to at least four digits: 42 becomes "[0042]" and 12345 stays "[12345]".
  // The closing bracket keeps process 1234 from matching lines of 12345.
  std::snprintf(stamp, sizeof stamp, "[%04u]", static_cast<unsigned>(platform::CurrentProcessId()));
  int count = 0;
  for (const std::string& line : LogLines()) {
    // Adds 0 or 1 per line, so a line that contains the text twice counts once.
    count += line.starts_with(stamp) && line.find(text) != std::string::npos;
  }
  return count;
}

std::string ReadBytes(const std::u16string& path) {
  // A file that cannot be opened yields an empty string, the same as an empty file.
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteBytes(const std::u16string& path, const std::string& bytes) {
  std::ofstream out(platform::NativePath(path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The same seed gives the same record, so a test can rebuild one to compare with what a store
// returns. Seed 3 gives exp 13, limit 1 and dependtask 1000; seed 4 gives 14, 0 and 0.
tolvid::TaskDefinition SampleTask(int seed) {
  tolvid::TaskDefinition t;
  const std::u16string n = platform::ToWide(seed);
  t.exp = 10 + seed;
  t.display = 1;
  t.hasExpRank = 1;
  t.limit = seed % 2;
  t.dependtask = seed % 3 == 0 ? 1000 : 0;
  t.limitday = 3;
  t.tip = u"tip " + n;
  t.cnname = u"\u4efb\u52a1 " + n;
  t.intro = u"Finish the scan of drive C: to earn experience, task " + n;
  t.getcondition = u"cond" + n;
  t.getdate = u"2026-12-24";
  t.desc = u"A longer description of what the task asks the user to do, number " + n;
  t.conditionsor = u"cid1||cid2";
  t.target = u"json";
  t.url = u"{\"page\":\"https://127.0.0.1/task/" + n + u"\"}";
  t.imgb = u"https://127.0.0.1/img/" + n + u".png";
  t.md5 = u"0123456789abcdef0123456789abcd" + n.substr(0, 2);
  t.client.needinstallsoft = 1;
  t.client.needfinishtogetprofile = seed % 2;
  t.client.updateid = u"upd" + n;
  t.client.productname = u"Vektolv";
  t.client.ver = u"1.2.3." + n;
  t.client.wndwidth = 640;
  t.client.wndheight = 480;
  t.client.index = seed;
  t.client.finishtip = u"done";
  t.client.unfinishtip = u"not yet";
  t.client.conditionsExt = u"{\"conditions\":[]}";
  t.client.plugin = u"plugin" + n;
  t.client.family = u"family";
  t.client.priv_exe_path = u"/not/stored";
  t.expRankList = {u"5", u"10", u"20"};
  tolvid::ConditionRecord c;
  c.cid = 1;
  c.type = 8;
  c.op = u">=";
  c.value = u"3";
  t.conditionList.push_back(c);
  // push_back copied the first record, so `c` can be reused. The second one keeps op ">=" and
  // value "3", as only the members assigned below change.
  c.cid = 2;
  c.type = 2;
  c.path = u"fixed|/opt";
  c.filename = u"a.so";
  t.conditionList.push_back(c);
  return t;
}

}  // namespace storestest
