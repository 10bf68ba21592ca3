/*
 * Reads what one product has published and prints it in four parts: properties, tasks, privileges
 * and messages. The property store must open first, because both the property list and the
 * catalogue view read through it. Faults in the segments are judged after printing, so a damaged
 * one does not hide the others.
 */
#include "catalogue_view.h"
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "member_properties.h"
#include "program_paths.h"
#include "shared_properties.h"

namespace vekexp {

int RunInspectCommand(int argc, char** argv, int first) {
  CommandLine line("inspect",
                   "usage: vekexp inspect --product KEY [--json] [--library FILE]\n"
                   "\n"
                   "Prints what the product publishes for the other processes of the suite:\n"
                   "its shared properties, and its task, privilege and message segments\n"
                   "decoded, each task and privilege with its daily state.\n"
                   "\n"
                   "  --json          one JSON object for each list printed\n"
                   "  --library FILE  the library whose folder holds VekExpData.so\n"
                   "\n"
                   "Exit code 1 when the property store cannot be opened or a segment is\n"
                   "damaged; a segment not published yet is reported, not an error.\n");
  line.Option("--product");
  line.Option("--library");
  line.Flag("--json");
  if (const std::optional<int> code = line.Preamble(line.Parse(argc, argv, first))) return *code;
  // Created before the product key is read, so that a problem with the key is reported in the
  // chosen output form.
  const Console console = Console::ForStdout(line.Has("--json"));
  std::u16string product;
  // Bad usage gives 2, which keeps it apart from the 1 used for a store or segment that cannot be
  // read.
  if (!ReadProductKey(line, console, &product)) return 2;
  std::string error;
  SharedProperties properties;
  // The store module is taken from the library's own folder: "/opt/vek/libvekexplogin.so" leads to
  // "/opt/vek/VekExpData.so".
  const std::string store =
      FolderOf(LibraryPath(line.Value("--library").value_or(""))) + "/VekExpData.so";
  if (!properties.Open(store, product, &error)) {
    console.Error(error, "vekexp doctor shows where the library and its modules are");
    return 1;
  }
  const Json::Value props = ReadMemberProperties(properties);
  std::string text = "properties of \"" + *line.Value("--product") + "\"";
  if (props.empty()) text += ": none (no instance of the product has published any)";
  for (const std::string& name : props.getMemberNames()) {
    const Json::Value& v = props[name];
    // Text passes through Printable and is quoted, while integers are written bare. Byte
    // properties arrive as text such as "16 bytes" and so appear in quotes as well.
    text += "\n    " + name + " = " +
            (v.isString() ? "\"" + Printable(v.asString()) + "\"" : v.asString());
  }
  console.Event("properties", props, text, Tone::kHeading);

  CatalogueView view;
  view.Read(product, &properties);
  console.Event("tasks", view.tasks(), view.DescribeTasks(0));
  console.Event("privileges", view.privileges(), view.DescribePrivileges(0));
  console.Event("messages", view.messages(), view.DescribeMessages(0));
  // "missing" is accepted because a product may not have published that segment yet; a status
  // other than that or "ok" makes the exit code 1.
  for (const Json::Value* section : {&view.tasks(), &view.privileges(), &view.messages()}) {
    const std::string status = (*section)["status"].asString();
    if (status != "ok" && status != "missing") return 1;
  }
  return 0;
}

}  // namespace vekexp
