// MD5 against the test suite of RFC 1321.
#include <gtest/gtest.h>

#include <string>

#include "support/md5.h"

TEST(Md5Test, Rfc1321Vectors) {
  // The last two inputs, 62 and 80 bytes, need a second 64-byte block: the first because its
  // padding and length no longer fit, the second by its own size.
  const std::pair<std::string, std::string> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, hex] : vectors) EXPECT_EQ(tolvid::Md5Hex(input), hex) << input;
}

// Digest bytes stand in the order of the hex text, and a null pointer with length 0 hashes as the
// empty message.
TEST(Md5Test, DigestBytesAndHexTextAgree) {
  const tolvid::Md5Digest digest = tolvid::Md5("abc", 3);
  EXPECT_EQ(digest[0], 0x90);
  EXPECT_EQ(digest[15], 0x72);
  tolvid::Md5Digest counting{};
  // Byte i becomes 0x11 * i, up to 255 at i = 15, so each hex digit appears and 0x00 must keep
  // both zeros.
  for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i * 17);
  EXPECT_EQ(tolvid::HexText(counting), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(tolvid::HexText(tolvid::Md5(nullptr, 0)), "d41d8cd98f00b204e9800998ecf8427e");
}
