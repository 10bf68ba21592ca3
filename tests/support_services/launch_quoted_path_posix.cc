// LaunchProgram and a program path that holds a quote, which only file names
// of this system can.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/text.h"
#include "support/launch.h"
#include "test_env.h"
#include "test_programs.h"

// A path with a quote would split into a shorter program name and extra
// arguments on the command line: it is refused, though the file exists.
TEST(LaunchProgramTest, RefusesAPathThatHoldsAQuote) {
  const std::string quoted = vektest::TempRoot() + "/q\" x";
  supporttest::CopyFile(supporttest::TestProgram("support_services_child_args"), quoted);
  const std::string out = vektest::TempRoot() + "/quoted.out";
  EXPECT_EQ(tolvid::LaunchProgram(platform::AnsiToWide(out).c_str(),
                                  platform::AnsiToWide(quoted).c_str()),
            0);
  EXPECT_FALSE(std::filesystem::exists(out));
}
