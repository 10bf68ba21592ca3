// Every module and program of the Windows build carries a VERSIONINFO
// resource with the project version, read back through the system's
// version API as the library's own version checks read other files.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

struct Expected {
  const char* file;  // under the stage folder
  DWORD type;        // VFT_DLL or VFT_APP
};

constexpr Expected kFiles[] = {
    {"VekExpLogin.dll", VFT_DLL},      {"VekNetUL.dll", VFT_DLL},
    {"VekExpData.dll", VFT_DLL},       {"VekLogin.dll", VFT_DLL},
    {"Vekbase.dll", VFT_DLL},          {"Vekutil.dll", VFT_DLL},
    {"VekCommon.dll", VFT_DLL},        {"vekplatform.dll", VFT_DLL},
    {"utils/VekUHelper.exe", VFT_APP}, {"utils/DozEruzerAda.exe", VFT_APP},
};

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string VersionText(const VS_FIXEDFILEINFO& info) {
  return std::to_string(HIWORD(info.dwFileVersionMS)) + "." +
         std::to_string(LOWORD(info.dwFileVersionMS)) + "." +
         std::to_string(HIWORD(info.dwFileVersionLS)) + "." +
         std::to_string(LOWORD(info.dwFileVersionLS));
}

TEST(VersionResource, EveryModuleAndProgramCarriesTheProjectVersion) {
  for (const Expected& expected : kFiles) {
    SCOPED_TRACE(expected.file);
    const std::wstring path = Wide(std::string(VEK_STAGE) + "/" + expected.file);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "error " << GetLastError();
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(VersionText(*info), VEK_PROJECT_VERSION);
    EXPECT_EQ(info->dwProductVersionMS, info->dwFileVersionMS);
    EXPECT_EQ(info->dwProductVersionLS, info->dwFileVersionLS);
    EXPECT_EQ(info->dwFileType, expected.type);

    wchar_t* text = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\FileVersion",
                               reinterpret_cast<void**>(&text), &length));
    EXPECT_EQ(std::wstring(text), Wide(VEK_PROJECT_VERSION));
  }
}

}  // namespace
