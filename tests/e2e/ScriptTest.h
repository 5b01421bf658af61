#pragma once
// Shared by the scripting and plug-in tests: the host's Squirrel VM (the reference host's model,
// never the SDK's declarations, whose macros would clash with it), the loader's exports looked up
// by name, log lines, and test plug-ins copied into the game's plugins folder.

#include "Exported.h"
#include "LoaderTest.h"

#include "ScriptHost.h"
#include "SquirrelApi.h"
#include "SquirrelModel.h"
#include "SquirrelRoutines.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hxza::e2e {

namespace sq = refhost::sq;
namespace scriptHost = refhost::scriptHost;

// The Squirrel export `name` of the loaded HXZAModLoader.dll, typed as `Fn`.
template <class Fn>
Fn squirrelExport(const char* name) {
    return exported<Fn>(GetModuleHandleA("HXZAModLoader.dll"), name);
}

// A log line as the loader writes it: the severity right-aligned in 8 columns, then the text.
inline std::string infoLine(const std::string& text) {
    return "[    info] " + text;
}
inline std::string debugLine(const std::string& text) {
    return "[   debug] " + text;
}
inline std::string errorLine(const std::string& text) {
    return "[   error] " + text;
}

// The line after "Failed to load plugin <file>": the system's own text for `error`, without its
// line break and with the file for its insert, then `more`.
inline std::string loadFailureLine(const std::string& file, DWORD error, const std::string& more = {}) {
    char* buffer = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = buffer != nullptr ? buffer : "";
    LocalFree(buffer);
    text.erase(text.find_last_not_of(" \r\n") + 1);
    if (const std::size_t insert = text.find("%1"); insert != std::string::npos) {
        text.replace(insert, 2, file);
    }
    return errorLine(file + ": " + text + " (error " + std::to_string(error) + ")" + more);
}

inline std::size_t countOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Copies the test plug-in `built` (a file beside the running program) into the game's plugins
// folder, under the name `as` when one is given.
inline void installPlugin(const refhost::Scenario& game, const std::string& built, const std::string& as = {}) {
    game.makeFolder("plugins");
    std::filesystem::copy_file(refhost::Scenario::programFolder() / built,
                               game.folder() / "plugins" / (as.empty() ? built : as),
                               std::filesystem::copy_options::overwrite_existing);
}

#ifdef HXZA_OWN_LIBRARIES_FROM_PROGRAM
// Copies the DLL `name` that the test plug-in OwnLibraryPlugin.dll brings along (HXZAOwnLibrary.dll
// or HXZAOwnCore.dll, built away from the test programs) into `folder` below the game folder.
inline void installOwnLibrary(const refhost::Scenario& game, const std::filesystem::path& folder,
                              const std::string& name) {
    game.makeFolder(folder);
    std::filesystem::copy_file(refhost::Scenario::programFolder() / HXZA_OWN_LIBRARIES_FROM_PROGRAM / name,
                               game.folder() / folder / name, std::filesystem::copy_options::overwrite_existing);
}
#endif

// The script functions the loader itself registers, in registration order, table by table.
struct BuiltinTable {
    const char* name;
    std::vector<std::string> functions;
};
inline const std::vector<BuiltinTable>& builtinTables() {
    static const std::vector<BuiltinTable> tables = {
        {"Debug", {"Log"}},
        {"Zorblet", {"GetScan", "AddScan", "SetScan"}},
        {"ModLoader",
         {"SetFlag", "GetFlag", "ClearFlag", "StorageSetInt", "StorageSetFloat", "StorageGetInt",
          "StorageGetFloat"}},
    };
    return tables;
}

} // namespace hxza::e2e
