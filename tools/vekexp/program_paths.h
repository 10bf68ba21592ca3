// Where vekexp finds the rest of the install folder: it lives in bin/ of it,
// the library and its sibling modules one folder up, the member service
// beside vekexp.
#pragma once

#include <string>

namespace vekexp {

// The folder of the running vekexp program.
std::string ProgramFolder();

// The library to load: `given` when not empty (made absolute), else
// <program folder>/../libvekexplogin.so.
std::string LibraryPath(const std::string& given);

// The member-service program beside vekexp.
std::string MemberServicePath();

// The folder part of a path ("" when none) and an absolute form of a path.
std::string FolderOf(const std::string& path);
std::string Absolute(const std::string& path);

}  // namespace vekexp
