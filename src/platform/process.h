// Processes: identifiers, the environment, command-line splitting by the
// Windows rules, and program start through posix_spawn (never a shell). On
// Windows programs start with CreateProcessW and the command line as given,
// which the program splits itself by the same rules; no handle is inherited.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace platform {

VEK_PLATFORM_EXPORT uint32_t CurrentProcessId();
VEK_PLATFORM_EXPORT uint32_t CurrentThreadId();

// The value of the process's environment variable `name` (its UTF-8 bytes
// read as UTF-16); nullopt when it is not set or the name is empty or holds
// '=' or NUL. Safe from any thread while nothing changes the environment.
VEK_PLATFORM_EXPORT std::optional<std::u16string> EnvironmentValue(std::u16string_view name);

// Splits a command line into arguments as CommandLineToArgvW does. The
// program name (first argument) follows its own rule: a leading quote groups
// it up to the next quote; otherwise it runs to the first white space (space,
// tab, CR, LF, VT, FF), so a line that starts with a blank has an empty
// program name; it has no backslash handling. The other arguments are
// separated by spaces and tabs; double quotes group; 2n backslashes before a
// quote give n backslashes and a quote toggle, 2n+1 give n and a literal
// quote, and backslashes before anything else are literal; inside a quoted
// part "" gives one literal quote and ends the quoted part. An empty line
// gives no arguments.
VEK_PLATFORM_EXPORT std::vector<std::u16string> SplitCommandLine(std::u16string_view command_line);

// The text that SplitCommandLine reads back as exactly `arg`, for any
// argument after the program name: unchanged when it is not empty and holds
// no blank or quote, else quoted with its quotes and the backslashes before
// them escaped. Any text, also one made by another process, round-trips.
VEK_PLATFORM_EXPORT std::u16string QuoteCommandLineArgument(std::u16string_view arg);

// Starts `program` (absolute path of a regular file) with the arguments split
// from command_line (its first argument becomes argv[0]; the program path when
// the line is empty), the current environment and folder, default signal
// handling, no inherited descriptors beyond 0-2; never through a shell.
// Returns the process id, or -1 when it could not be started (also when the
// file cannot be executed). The child is not waited for (it is reaped
// by a detached double spawn so no zombie is left).
VEK_PLATFORM_EXPORT int LaunchProcess(std::u16string_view program,
                                      std::u16string_view command_line);

// As LaunchProcess, but the child stays this process's child: returns its pid
// for the caller to wait for (tests, tools).
VEK_PLATFORM_EXPORT int SpawnChild(std::u16string_view program, std::u16string_view command_line);

// Writes the bytes to the process's standard error unbuffered, retrying short
// writes; false when not all of them were written (no standard error, closed
// pipe). Safe from any thread.
VEK_PLATFORM_EXPORT bool WriteStandardError(std::string_view text);

}  // namespace platform
