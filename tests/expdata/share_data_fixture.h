// The fixture of the property store tests: the store module loaded from the
// stage folder, children that use it from other processes, and the store's
// files and error log of this test process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/text.h"
#include "store_child.h"
#include "support/share_data.h"
#include "test_env.h"

namespace sharedatatest {

namespace fs = std::filesystem;
using vektest::StoreChild;

inline std::string ChildProgram() { return VEK_EXPDATA_CHILD_STORE; }

// The folder of the store's files in this process's runtime folder.
inline std::string StoreFolder() {
  return vektest::TempRoot() + "/runtime/" + VEK_EXPDATA_STORE_FOLDER;
}

// The folder of the library's error log in the user's data folder.
inline std::string LogFolder() {
  return platform::Utf16ToUtf8(platform::RoamingAppDataFolder()) + "/Vektolv/TolvId";
}

inline std::string LogPath() { return LogFolder() + "/explogin.log"; }

inline std::string ReadLog(const std::string& path = LogPath()) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

inline std::u16string Repeat(std::u16string_view unit, size_t times) {
  std::u16string text;
  for (size_t i = 0; i < times; ++i) text += unit;
  return text;
}

inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

// Makes a fault of this process end it at once, as a death test wants (no
// debugger or error dialog of the system comes up).
void LetFaultsEndTheProcess();

class ShareDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The error log is written only when its folder exists.
    fs::create_directories(fs::u8path(LogFolder()));
    ASSERT_EQ(1, tolvid::LoadShareDataFrom(platform::Utf8ToUtf16(vektest::StageDir())));
  }

  std::unique_ptr<StoreChild> StartChild() {
    auto child = std::make_unique<StoreChild>(ChildProgram(), vektest::StageDir());
    EXPECT_EQ("loaded", child->ReadLine());
    return child;
  }

  static bool Absent(std::u16string_view product, std::u16string_view property) {
    int32_t v = 0;
    return !tolvid::GetIntProperty(product, property, &v);
  }
};

}  // namespace sharedatatest
