// Request signing: the signature routine over a parameter text, its
// hexadecimal form, the score signature, and the percent-encoding of path
// segments and query values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/md5.h"

namespace tolvid {

// Splits `text` (converted to 8-bit text) at every "&", percent-decodes each
// token on its own, sorts the tokens by byte order, concatenates them and the
// key and returns the MD5 digest.
Md5Digest SignText(std::u16string_view text, std::u16string_view key);

// 32 lower-case hexadecimal digits, two per byte in order.
std::u16string FormatSignature(const Md5Digest& digest);

// The score signature: FormatSignature(SignText("<level>|<account id>|", key)).
std::u16string ScoreSignature(int32_t level, std::u16string_view account_id,
                              std::u16string_view score_key);

// Percent-decodes one token: "%" and two hexadecimal digits give their byte;
// "%" and a non-hexadecimal character give "%" and that character in lower
// case; a "%" (with at most one hexadecimal digit) at the end is dropped;
// "%", one hexadecimal digit and a non-hexadecimal character are kept as
// they are; everything else is copied.
std::string PercentDecodeToken(std::string_view token);

// The UTF-8 bytes of `value` with every byte other than A-Z a-z 0-9 - . _ ~
// written as "%XX": a path segment that can change nothing in a URL but
// itself.
std::u16string PercentEncode(std::u16string_view value);

// A query value: the UTF-8 bytes of `value` with "%XX" written only for what
// would break the query's structure or the request line ("&", "=", "#", "+",
// space, control and non-ASCII bytes, and a "%" that does not start an escape
// of two hexadecimal digits); valid escapes and everything else stay as they
// are. Since the signature decodes each token, a value is signed as the text
// the service decodes from it.
std::u16string EncodeQueryValue(std::u16string_view value);

// Appends "&<name>=<EncodeQueryValue(value)>" to a parameter text.
void AppendParam(std::u16string* params, std::u16string_view name, std::u16string_view value);

}  // namespace tolvid
