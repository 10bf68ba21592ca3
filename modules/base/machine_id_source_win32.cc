// The machine id of the Windows installation (the MachineGuid value of the
// system's cryptography key, read from the 64-bit view so that 32-bit and
// 64-bit processes agree) and SHA-256 through bcrypt.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "machine_id_source.h"
#include "platform/text.h"

namespace vek_common {

std::string SystemMachineId() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t value[128] = {};
  DWORD type = 0;
  DWORD size = sizeof(value) - sizeof(wchar_t);  // room for a terminator
  const LSTATUS status =
      RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return {};
  value[size / sizeof(wchar_t)] = L'\0';
  std::u16string text(reinterpret_cast<const char16_t*>(value));
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\r' || text.back() == u'\n')) {
    text.pop_back();
  }
  return platform::Utf16ToUtf8(text);
}

bool Sha256(std::string_view input, std::array<uint8_t, 32>* digest) {
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return false;
  }
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool done = BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0));
  if (done) {
    auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(input.data()));
    done = BCRYPT_SUCCESS(BCryptHashData(hash, bytes, static_cast<ULONG>(input.size()), 0)) &&
           BCRYPT_SUCCESS(BCryptFinishHash(hash, digest->data(), digest->size(), 0));
    BCryptDestroyHash(hash);
  }
  BCryptCloseAlgorithmProvider(provider, 0);
  return done;
}

}  // namespace vek_common
