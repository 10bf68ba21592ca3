/*
 * Computes the keyed MD5 signatures and holds the token splitting and decoding they rest on.
 * SignText is the centre: it splits, decodes, sorts, joins and hashes, and ScoreSignature only
 * prepares a text for it. The request parser uses the same two token functions, so a change to
 * them alters both the parameters read and the signatures accepted.
 */
#include "request_signer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace member_service {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

struct MdDeleter {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::array<uint8_t, 16> Md5(std::string_view data) {
  std::array<uint8_t, 16> digest{};
  // Fetching the algorithm takes a process-wide lock in the crypto library;
  // each thread fetches it once and keeps its own context.
  thread_local std::unique_ptr<EVP_MD, MdDeleter> md(EVP_MD_fetch(nullptr, "MD5", nullptr));
  thread_local std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!md || !ctx) return digest;
  // The context is reused by later calls on this thread; EVP_DigestInit_ex starts it afresh each
  // time.
  unsigned int size = 0;
  if (EVP_DigestInit_ex(ctx.get(), md.get(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) != 1 || size != digest.size()) {
    digest.fill(0);
  }
  return digest;
}

// "%41" gives 4 * 16 + 1 = 65, the letter "A"; "%G1" gives "%g1", since only two characters are
// consumed and the "1" is copied in the next round; "%4Z" stays "%4Z".
std::string DecodeToken(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 1 >= token.size()) break;  // "%" at the end: dropped
    const int high = HexValue(token[i + 1]);
    if (high < 0) {
      out.push_back('%');
      out.push_back(LowerAscii(token[i + 1]));
      ++i;
      continue;
    }
    if (i + 2 >= token.size()) break;  // "%" and one digit at the end: dropped
    const int low = HexValue(token[i + 2]);
    if (low < 0) {
      out.append(token.substr(i, 3));
    } else {
      out.push_back(static_cast<char>(high * 16 + low));
    }
    i += 2;
  }
  return out;
}

// The result has at least one token: an empty text gives one empty token and "a&&b" gives three.
// The views point into `text`, which must outlive them.
std::vector<std::string_view> SplitTokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t start = 0;
  for (;;) {
    const size_t amp = text.find('&', start);
    if (amp == std::string_view::npos) {
      tokens.push_back(text.substr(start));
      return tokens;
    }
    tokens.push_back(text.substr(start, amp - start));
    start = amp + 1;
  }
}

std::string SignText(std::string_view text, std::string_view key) {
  std::vector<std::string> decoded;
  for (std::string_view token : SplitTokens(text)) decoded.push_back(DecodeToken(token));
  // Sorting makes the parameter order irrelevant: "b=2&a=1" and "a=1&b=2" both join to "a=1b=2"
  // before the key is added.
  std::sort(decoded.begin(), decoded.end());
  std::string joined;
  for (const std::string& token : decoded) joined += token;
  joined.append(key);
  const std::array<uint8_t, 16> digest = Md5(joined);
  return ToHex(digest.data(), digest.size());
}

// Level 5 and zid "100" sign the text "5|100|" followed by the key.
std::string ScoreSignature(int level, std::string_view zid, std::string_view key) {
  std::string text = std::to_string(level);
  text += '|';
  text.append(zid);
  text += '|';
  return SignText(text, key);
}

std::string ToHex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    // The high half goes first, so 0xA7 becomes "a7".
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace member_service
