// MD5 through bcrypt gives the digests of RFC 1321's test suite, also for
// input handed over in one piece larger than a read chunk.
#include <gtest/gtest.h>

#include <string>

#include "support/md5.h"

namespace {

TEST(Md5Bcrypt, DigestsOfTheReferenceSuite) {
  const struct {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tolvid::Md5Hex(c.input), c.hex) << c.input.substr(0, 20);
  }
  EXPECT_EQ(tolvid::HexText(tolvid::Md5(nullptr, 0)), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
