// The pieces of the network tests' environment that each system does its own
// way (net_test_env_posix.cc, net_test_env_win32.cc).
#pragma once

#include <string>

namespace nettest::internal {

// Sets an environment variable of this process (UTF-8 name and value).
void SetEnvironment(const std::string& name, const std::string& value);

// The library's file name in the stage folder.
const char* LibraryFileName();

// Once per process, before the first HttpGet.
void StartHttpClient();

}  // namespace nettest::internal
