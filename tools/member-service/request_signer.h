// Request signatures of the member services: the query is split at "&", each
// token percent-decoded on its own, the tokens sorted by byte order and
// concatenated, the key appended, and the MD5 digest written as 32 lower-case
// hexadecimal digits.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace member_service {

// The 16-byte MD5 digest of `data`; all zero bytes when the digest cannot be
// computed (never throws).
std::array<uint8_t, 16> Md5(std::string_view data);

// Decodes the escapes of one query token. "%" with two hexadecimal digits gives
// their byte; "%" with a non-hexadecimal character gives "%" and that character
// in lower case; a "%" at the end of the token, or with one hexadecimal digit
// at its end, is dropped. A "%" with one hexadecimal digit followed by a
// non-hexadecimal character is kept as written (all three characters): the
// client shares this rule. "+" and every other character are copied unchanged.
std::string DecodeToken(std::string_view token);

// Splits `text` at every "&" (empty tokens included).
std::vector<std::string_view> SplitTokens(std::string_view text);

// The signature of `text` with `key`: 32 lower-case hexadecimal digits.
std::string SignText(std::string_view text, std::string_view key);

// The score signature over a level and an account id.
std::string ScoreSignature(int level, std::string_view zid, std::string_view key);

// Lower-case hexadecimal text of `bytes`, two digits per byte.
std::string ToHex(const uint8_t* bytes, size_t size);

}  // namespace member_service
