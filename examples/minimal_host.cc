// The shortest correct host of the member-centre library: it starts the
// product "tolv", opens a client window of the product, signs a user in with
// an account record, pumps messages on the thread that called Start until the
// client window receives the sign-in result (791), then signs out and stops.
// Exit code 0 when the sign-in succeeded, 1 otherwise.
//
// The account is the local member service's demo user (bin/member-service
// started without --user); a real host passes the account its login gave it.
// The deployment settings come from Config/tolvid_deploy.ini of the install
// folder, or from the file $VEK_DEPLOY_CONFIG names.
#include <tolvid/platform.h>
#include <tolvid/tolvid.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr char16_t kProduct[] = u"tolv";

// Copies an ASCII text into a fixed UTF-16 field of a record, cut to fit and
// NUL-terminated.
template <size_t N>
void CopyAscii(char16_t (&field)[N], const char* text) {
  size_t i = 0;
  for (; i + 1 < N && text[i] != '\0'; ++i) field[i] = static_cast<unsigned char>(text[i]);
  field[i] = u'\0';
}

// What the client window received.
struct SignInOutcome {
  bool received = false;
  tolvid::SignInResultRecord record{};
};

// The client window's procedure: keeps the 791 the library sends to every
// client window of the product. The bytes are valid only during the call.
intptr_t ClientProc(VekHwnd, uint32_t msg, uintptr_t, intptr_t lparam, void* user) {
  if (msg != VEK_WM_COPYDATA) return 0;
  const auto* data = reinterpret_cast<const VekCopyData*>(lparam);
  if (data->code == tolvid::kNotifySignInResult) {
    auto* outcome = static_cast<SignInOutcome*>(user);
    std::memcpy(&outcome->record, data->data, std::min<size_t>(data->size, sizeof outcome->record));
    outcome->received = true;
  }
  return 1;
}

tolvid::UserAccountRecord DemoAccount() {
  tolvid::UserAccountRecord record{};
  record.account_type = 1;
  CopyAscii(record.account_id, "100000001");
  CopyAscii(record.user_name, "demo");
  CopyAscii(record.cookie_text, "Q=demo-q-100000001; T=demo-t-100000001");
  CopyAscii(record.first_cookie, "demo-q-100000001");
  CopyAscii(record.second_cookie, "demo-t-100000001");
  return record;
}

}  // namespace

int main() {
  tolvid::IVekExpLogin* exp = CreateExpLogin();
  if (exp == nullptr || exp->Start(kProduct, 0) != 1) {
    std::fprintf(stderr, "minimal_host: Start failed (see the error log)\n");
    return 1;
  }
  // Client windows of a product have the class "JxVekExpClient" and the
  // title "JxVekExpClient_<product>"; this one lives on the pumping thread.
  SignInOutcome outcome;
  const VekHwnd client =
      VekCreateWindow(u"JxVekExpClient", u"JxVekExpClient_tolv", &ClientProc, &outcome);
  bool started = client != 0 && exp->SignIn(kProduct, DemoAccount(), 0) == 1;

  // The thread that called Start pumps: the sign-in's replies, timers and the
  // 791 are dispatched here. A host with its own loop polls VekMessageFd().
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (started && !outcome.received && std::chrono::steady_clock::now() < deadline) {
    if (VekPumpMessages(100) < 0) started = false;
  }

  const tolvid::SignInResultRecord& result = outcome.record;
  const bool signed_in = outcome.received && result.success == 1;
  if (signed_in) {
    std::printf("signed in: product tolv, account 100000001\n");
  } else if (outcome.received) {
    std::printf("sign-in failed: error kind %d, code %d\n", result.error_kind, result.error_code);
  } else {
    std::printf("sign-in failed: %s\n", started ? "no result within 60 s" : "not started");
  }
  exp->SignOut(kProduct, 0);
  exp->Stop(kProduct);
  if (client != 0) VekDestroyWindow(client);
  return signed_in ? 0 : 1;
}
