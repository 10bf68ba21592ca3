/*
 * Runs the client command: it opens a client window, looks up the product's own window through the
 * shared properties, registers with it and prints the notifications that arrive. With a request
 * code it sends one request, prints the reply and listens for a limited time; without one it
 * listens until stopped. The window's procedure only queues notifications, and they are printed
 * when print_all drains that queue. The window must therefore exist before the request is built,
 * the registration is made and the loop runs.
 */
#include <cerrno>
#include <cstdlib>

#include "client_window.h"
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "message_loop.h"
#include "notification_format.h"
#include "program_paths.h"
#include "shared_properties.h"

namespace vekexp {

// Returns 2 for bad arguments, 1 when the window cannot be created, no live product window exists
// for a request, the request is not delivered or the loop fails, and 0 otherwise.
int RunClientCommand(int argc, char** argv, int first) {
  CommandLine line(
      "client", std::string("usage: vekexp client --product KEY [--json] [--library FILE]\n"
                            "                     [--send CODE [ARGS...]] [--wait-ms N]\n"
                            "\n"
                            "Owns a client window of the product (class JxVekExpClient, title\n"
                            "JxVekExpClient_KEY), registers it with the product's window and\n"
                            "prints every notification it receives, decoded, until SIGINT or\n"
                            "SIGTERM.\n"
                            "\n"
                            "  --send CODE ARGS  send one request to the product's window (found\n"
                            "                    by its \"msg_handle\" property), print the reply\n"
                            "                    and the notifications of the next --wait-ms\n"
                            "                    milliseconds (default 3000), then exit\n"
                            "  --json            one JSON object per event\n"
                            "  --library FILE    the library whose folder holds VekExpData.so\n"
                            "\n"
                            "request codes:\n") +
                    RequestUsage());
  line.Option("--product");
  line.Option("--library");
  line.Option("--wait-ms");
  line.Flag("--json");
  line.Option("--send");
  // Whatever follows the code belongs to the request, so other options must come before --send. In
  // "--send 789 --json", "--json" becomes a request argument.
  line.TakeRest("--send");
  bool parsed = line.Parse(argc, argv, first);
  long wait_ms = 3000;
  // Skipped after a failed parse, so the first error is kept for Preamble to print. Without
  // --wait-ms the default of 3000 stays.
  parsed = parsed && line.Number("--wait-ms", 0, 3600000, &wait_ms);
  if (const std::optional<int> code = line.Preamble(parsed)) return *code;
  const Console console = Console::ForStdout(line.Has("--json"));

  std::u16string product;
  if (!ReadProductKey(line, console, &product)) return 2;
  std::string error;
  std::optional<uint32_t> send_code;
  std::string record;
  ClientWindow window;
  if (!window.Create(product)) {
    console.Error("cannot create a client window", "vekexp doctor checks the runtime folder");
    return 1;
  }
  if (const std::optional<std::string> code_text = line.Value("--send")) {
    char* end = nullptr;
    errno = 0;
    // The end pointer catches trailing text such as "12x", and errno catches values too large for
    // unsigned long. The last comparison is needed where unsigned long has 64 bits: 4294967296
    // parses without error but would become 0 in the cast to uint32_t.
    const unsigned long code = std::strtoul(code_text->c_str(), &end, 10);
    if (code_text->empty() || *end != '\0' || errno != 0 || code > 0xFFFFFFFFul) {
      console.Error("the request code \"" + *code_text + "\" is not a number",
                    "codes are listed by vekexp client --help");
      return 2;
    }
    send_code = static_cast<uint32_t>(code);
    // Takes the client window's handle, which is why the window is created before the request
    // arguments are checked.
    if (!BuildRequest(*send_code, line.rest(), window.hwnd(), &record, &error)) {
      console.Error(error, "");
      return 2;
    }
  }

  SharedProperties properties;
  const std::string store =
      FolderOf(LibraryPath(line.Value("--library").value_or(""))) + "/VekExpData.so";
  // A failure here is not fatal by itself: without a request the command goes on waiting. The
  // error text is kept for the message below.
  const bool have_store = properties.Open(store, product, &error);
  const VekHwnd target =
      have_store ? WindowFromProperty(properties.Int(u"msg_handle").value_or(0)) : 0;
  // The property is only a stored number, so the handle is also checked against the windows that
  // exist now.
  const bool live = target != 0 && VekIsWindow(target) == 1;
  if (send_code && !live) {
    console.Error(
        have_store ? "the product has no live window (its \"msg_handle\" property)" : error,
        "start the product's instance first (for example vekexp demo --home DIR in "
        "another terminal)");
    return 1;
  }
  // True means the registration was delivered; the product's reply to it is not examined.
  const bool registered = live && window.Register(target);
  Json::Value ready(Json::objectValue);
  ready["window"] = window.hwnd();
  ready["product_window"] = live ? target : 0;
  ready["registered"] = registered;
  console.Event("ready", ready,
                "client window " + std::to_string(window.hwnd()) + " of \"" +
                    *line.Value("--product") + "\"" +
                    (registered ? ", registered with window " + std::to_string(target)
                                : ", waiting to be found by the product's instance"));

  MessageLoop loop;
  // Empties the whole queue on each call. It is used as the loop's callback and called again after
  // the loop, so that notifications queued after the last callback are still printed.
  const auto print_all = [&] {
    while (std::optional<Notification> n = window.Take()) {
      const Json::Value d = DecodeNotification(n->code, n->bytes);
      console.Event("notification", d, DescribeNotification(d), Tone::kStep);
    }
    return false;
  };
  if (send_code) {
    intptr_t reply = 0;
    // Notifications that arrive during this call stay in the window's queue, so the reply is
    // printed before them.
    const bool delivered = window.Send(target, *send_code, record.data(),
                                       static_cast<uint32_t>(record.size()), 5000, &reply);
    Json::Value e(Json::objectValue);
    e["code"] = *send_code;
    e["delivered"] = delivered;
    e["reply"] = static_cast<Json::Int64>(reply);
    console.Event("reply", e,
                  "sent " + std::to_string(*send_code) +
                      (delivered ? ": reply " + std::to_string(reply) : ": not delivered"),
                  delivered ? Tone::kGood : Tone::kBad);
    // Runs even when delivery failed, since notifications can still arrive; the exit code then
    // reports the failed delivery.
    loop.Run(print_all, static_cast<int>(wait_ms), 20);
    print_all();
    return delivered ? 0 : 1;
  }
  // The -1 takes the place of the wait time, as this mode has no time limit and ends on SIGINT or
  // SIGTERM.
  const LoopResult result = loop.Run(print_all, -1, 200);
  print_all();
  console.Event("end", Json::Value(Json::objectValue), "client window closed");
  return result == LoopResult::kFailed ? 1 : 0;
}

}  // namespace vekexp
