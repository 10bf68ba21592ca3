// Every module and program of the Windows build carries a VERSIONINFO
// resource with the project version, read back through the system's
// version API as the library's own version checks read other files; and
// each module exports exactly its entry points, under their plain names.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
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

// The names in the export table of the module at `path`, read from its
// image mapped as data.
std::set<std::string> ExportedNames(const std::string& path) {
  std::set<std::string> names;
  HMODULE module = LoadLibraryExW(Wide(path).c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return {"<not loaded>"};
  // The low bits of a handle loaded as an image resource are flags.
  auto* base =
      reinterpret_cast<const unsigned char*>(reinterpret_cast<uintptr_t>(module) & ~uintptr_t{3});
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (entry.VirtualAddress != 0) {
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    auto* name_rvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
      names.insert(reinterpret_cast<const char*>(base + name_rvas[i]));
    }
  }
  FreeLibrary(module);
  return names;
}

TEST(ModuleExports, EachModuleExportsExactlyItsEntryPoints) {
  const struct {
    const char* file;
    std::set<std::string> names;
  } cases[] = {
      {"VekExpLogin.dll", {"CreateExpLogin", "CreateVekLoginMgr", "InstallTolvidPackage"}},
      {"VekNetUL.dll",
       {"HttpInit", "HttpUninit", "zlib_compress", "zlib_compressBound", "zlib_uncompress"}},
      {"VekExpData.dll", {"CreateShareData"}},
      {"VekLogin.dll", {"LoginGetModuleW"}},
      {"Vekbase.dll", {"InitLibs"}},
      {"Vekutil.dll", {"InitLibs"}},
      {"VekCommon.dll", {"GetVekCommonInstance"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExportedNames(std::string(VEK_STAGE) + "/" + c.file), c.names) << c.file;
  }
}

}  // namespace
