// Damaged data files: each ".dat" file of a warm cache is truncated,
// bit-flipped or replaced by one too large to read. The next sign-in refuses
// every one with a log line naming it, fetches that part of the catalogue
// again, and the sign-in after it trusts the rewritten files.
#include <filesystem>
#include <string>
#include <vector>

#include "signin_fixture.h"

namespace faulttest {
namespace {

namespace fs = std::filesystem;

void Truncate(const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); }

void FlipPayloadBit(const std::string& path) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  const std::streamoff at = static_cast<std::streamoff>(fs::file_size(path) / 2);
  file.seekg(at);
  char byte = 0;
  file.get(byte);
  file.seekp(at);
  file.put(static_cast<char>(byte ^ 0x10));
}

// 64 MiB + 1 byte, the valid header kept in front (sparse, so cheap).
void Oversize(const std::string& path) { fs::resize_file(path, (uint64_t{64} << 20) + 1); }

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class CorruptDataFileTest : public SignInFixture {};

TEST_F(CorruptDataFileTest, DamagedFileIsRefusedLoggedAndTheCatalogueFetchedAgain) {
  struct Case {
    const char* name;
    void (*damage)(const std::string& path);
    const char* reason;  // as the log line gives it
  } cases[] = {
      {"truncated", Truncate, "size does not match its header"},
      {"bit flipped", FlipPayloadBit, "digest mismatch"},
      {"64 MiB + 1 byte", Oversize, "larger than 64 MiB"},
  };
  ASSERT_EQ(SignIn().success, 1);
  const std::vector<int32_t> catalogue = CatalogueTaskIds();
  ASSERT_FALSE(catalogue.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignOut();
    const std::vector<std::string> files = DataFiles();
    for (const std::string& path : files) {
      ASSERT_TRUE(IsWholeDataFile(path)) << path;
      c.damage(path);
    }
    ClearRequestLog();
    const size_t logged_before = Count(ReadText(ErrorLogPath()), "data file refused [");

    const tolvid::SignInResultRecord result = SignIn();
    EXPECT_EQ(result.success, 1);
    EXPECT_EQ(result.error_code, 0);
    EXPECT_EQ(FetchedParts(), kCatalogueParts);
    const std::string log = ReadText(ErrorLogPath());
    EXPECT_EQ(Count(log, "data file refused ["), logged_before + files.size());
    for (const std::string& path : files) {
      EXPECT_NE(log.find("data file refused [" + path + "]: " + c.reason), std::string::npos)
          << path;
      // Rewritten whole from the fetched catalogue.
      EXPECT_TRUE(IsWholeDataFile(path)) << path;
    }
    EXPECT_EQ(StoredTaskIds(), catalogue);
    EXPECT_TRUE(tolvid::CLoginExpTask::CacheValid());

    // Recovered: the next sign-in trusts the files again.
    SignOut();
    ClearRequestLog();
    EXPECT_EQ(SignIn().success, 1);
    EXPECT_EQ(FetchedParts(), std::vector<std::string>{});
    EXPECT_EQ(StoredTaskIds(), catalogue);
  }
}

}  // namespace
}  // namespace faulttest
