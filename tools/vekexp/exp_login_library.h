// libvekexplogin.so loaded as a suite process loads it: dlopen by absolute
// path, the exported CreateExpLogin looked up by name, nothing else of the
// library known beyond its public headers.
#pragma once

#include <string>

#include "tolvid/tolvid.h"

namespace vekexp {

class ExpLoginLibrary {
 public:
  ExpLoginLibrary() = default;
  ExpLoginLibrary(const ExpLoginLibrary&) = delete;
  ExpLoginLibrary& operator=(const ExpLoginLibrary&) = delete;
  // The library stays loaded: its network thread and process-wide objects
  // live until the process ends, as in every host of the suite.
  ~ExpLoginLibrary() = default;

  // Loads the library at the absolute `path` and gets the experience-login
  // object; false with `error` saying what failed and how to fix it.
  bool Load(const std::string& path, std::string* error);

  tolvid::IVekExpLogin* login() const { return login_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  tolvid::IVekExpLogin* login_ = nullptr;
};

}  // namespace vekexp
