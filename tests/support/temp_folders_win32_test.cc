// A Windows test process ends even when a file under its temporary root is
// still held open at exit (the folders' removal gives up on such a file
// instead of waiting for it); the folder goes once the file is closed.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_env.h"

namespace {

TEST(TempFolders, ProcessEndsWithAFileOfItsRootStillOpen) {
  namespace fs = std::filesystem;
  const fs::path child = fs::path(VEK_HELD_FILE_CHILD).make_preferred();
  const fs::path root_file = fs::path(vektest::TempRoot()) / "child-root.txt";
  std::wstring command = L"\"" + child.wstring() + L"\" \"" + root_file.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(child.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process));
  CloseHandle(process.hThread);
  // A hang guard, far above the time the child needs.
  const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the child hung at exit";
  EXPECT_EQ(code, 0u);

  std::string child_root;
  std::ifstream(root_file) >> child_root;
  ASSERT_FALSE(child_root.empty());
  // What the child left behind goes now that its file is closed.
  std::error_code ec;
  fs::remove_all(child_root, ec);
  EXPECT_FALSE(fs::exists(child_root));
}

}  // namespace
