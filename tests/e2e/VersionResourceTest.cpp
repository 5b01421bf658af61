// Every program and DLL of the release bundle carries a version resource: what Windows shows in
// the file's properties and GetFileVersionInfo reads, with the project's version and the file's
// own name. The bundle lies beside the build's program folder (HXZA_BUNDLE_FROM_PROGRAM).

#include "Scenario.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace hxza::e2e {
namespace {

namespace fs = std::filesystem;

struct Shipped {
    const char* file; // in the bundle
    DWORD type;       // VFT_APP or VFT_DLL
};

const Shipped shipped[] = {
    {"HXZAModLoader.dll", VFT_DLL},
    {"HXZAProxy.dll", VFT_DLL},
    {"tools/hxza-cosave.exe", VFT_APP},
    {"tools/hxza-patchcheck.exe", VFT_APP},
    {"tools/hxza-run.exe", VFT_APP},
    {"tools/hxza-run-host.dll", VFT_DLL},
};

fs::path bundle() {
    return refhost::Scenario::programFolder() / HXZA_BUNDLE_FROM_PROGRAM;
}

std::string text(const std::vector<char>& info, const char* name) {
    const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
    char* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || length == 0) {
        return "(none)";
    }
    return std::string(value);
}

TEST(VersionResource, EveryShippedProgramAndDllCarriesTheProjectsVersion) {
    for (const Shipped& s : shipped) {
        SCOPED_TRACE(s.file);
        const std::string path = (bundle() / s.file).string();
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
        ASSERT_NE(size, 0u) << "no version resource in " << path << " (error " << GetLastError() << ")";
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        // 0.0.1.0: major.minor in the high word, patch.build in the low word.
        EXPECT_EQ(fixed->dwFileVersionMS, 0x00000000u);
        EXPECT_EQ(fixed->dwFileVersionLS, 0x00010000u);
        EXPECT_EQ(fixed->dwProductVersionMS, 0x00000000u);
        EXPECT_EQ(fixed->dwProductVersionLS, 0x00010000u);
        EXPECT_EQ(fixed->dwFileType, s.type);

        EXPECT_EQ(text(info, "FileVersion"), "0.0.1");
        EXPECT_EQ(text(info, "ProductVersion"), "0.0.1");
        EXPECT_EQ(text(info, "ProductName"), "HXZAModLoader");
        EXPECT_EQ(text(info, "OriginalFilename"), fs::path(s.file).filename().string());
    }
}

// The table above is every program and DLL the bundle ships.
TEST(VersionResource, TheTableHoldsEveryShippedProgramAndDll) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(bundle())) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".exe" || extension == ".dll") {
            found.insert(entry.path().lexically_relative(bundle()).generic_string());
        }
    }
    std::set<std::string> listed;
    for (const Shipped& s : shipped) {
        listed.insert(s.file);
    }
    EXPECT_EQ(found, listed);
}

} // namespace
} // namespace hxza::e2e
