#pragma once
// Which C++ ABI a plug-in was built for, told from its file before any of its code runs: the
// loader interface hands it standard-library objects and calls its member functions, and the two
// ABIs a Windows plug-in may have lay out and pass those differently.

#include "core/ImportTable.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hxza {

enum class CxxAbi {
    Gnu,  // MinGW-w64 GCC (or clang for MinGW) with libstdc++: Itanium names and layouts
    Msvc, // Visual Studio (or clang in MSVC mode) with Microsoft's standard library
};

// "GNU (MinGW)" or "MSVC", as log lines name them.
std::string_view abiName(CxxAbi abi);

// The name under which the loader's own DLL is imported.
inline constexpr std::string_view loaderLibrary = "HXZAModLoader.dll";

struct AbiVerdict {
    std::optional<CxxAbi> abi; // none: it cannot be told, or the plug-in says something unknown
    std::string evidence;      // how it was told, or why not, for the log line
};

// Judged in this order: the marker the SDK's entry point exports (its text names the ABI); else
// the C++ names the plug-in imports from HXZAModLoader.dll (MSVC-decorated names start with '?',
// GNU ones with "_Z"); else its linker (GNU ld writes version 2, Microsoft-compatible linkers
// their Visual Studio version, 5 and up).
AbiVerdict judgeAbi(const PeImage& plugin);

// The verdict on the plug-in file at `path`; nullopt when it cannot be read as a 64-bit DLL.
std::optional<AbiVerdict> judgePluginFile(const std::filesystem::path& path);

} // namespace hxza
