/*
 * Lists, for each DLL in the game folder's plugins folder, the chains of imports a player's
 * machine would not resolve. importsPlayersLack collects the DLLs in sorted order and builds a
 * finder for each one, bound to that plug-in's own library folder. unfoundImports then walks the
 * imports with that finder, and each chain it returns becomes one line.
 */
#include "PlayerImports.h"

#include "core/PluginImports.h"
#include "host/HostText.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <optional>
#include <system_error>

namespace hxza::run {
namespace {

namespace fs = std::filesystem;

fs::path systemFolder() {
    std::wstring folder(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    // A zero result (failure) or one that is not below the buffer size (a directory too long for
    // it) both leave an empty path.
    folder.resize(length < folder.size() ? length : 0);
    return folder;
}

bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool isDll(const fs::path& file) {
    std::wstring extension = file.extension().wstring();
    // The extension is lowered first, so "Econ.DLL" counts as well.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](wchar_t c) { return std::towlower(c); });
    return extension == L".dll" && isFile(file);
}

// Where a player's game finds a plug-in's library: the system's, the game folder's (the game's own
// DLLs and the loader), or the plug-in's own library folder, whose DLLs bring imports of their own.
FoundLibrary findAsPlayers(const std::string& name, const fs::path& gameFolder, const fs::path& ownFolder,
                           const fs::path& system) {
    const std::optional<fs::path> file = pathFromHostText(name);
    // Found here, the library comes back with no path. Only a library in the plug-in's own folder
    // comes back with its path, whose DLLs bring imports of their own.
    if (isApiSet(name) || (file && (isFile(system / *file) || isFile(gameFolder / *file)))) {
        return {true, {}};
    }
    if (file && isFile(ownFolder / *file)) {
        return {true, ownFolder / *file};
    }
    return {false, {}};
}

} // namespace

std::vector<std::string> importsPlayersLack(const fs::path& gameFolder) {
    const fs::path plugins = gameFolder / "plugins";
    const fs::path system = systemFolder();
    std::vector<fs::path> files;
    std::error_code error;
    // A missing or unreadable plugins folder stops the loop with no files, so there are no lines.
    for (fs::directory_iterator entry(plugins, error), end; !error && entry != end; entry.increment(error)) {
        if (isDll(entry->path())) {
            files.push_back(entry->path());
        }
    }
    // Sorting makes the order of the lines the same from run to run.
    std::sort(files.begin(), files.end());

    std::vector<std::string> lines;
    for (const fs::path& plugin : files) {
        const fs::path ownFolder = ownLibraryFolder(plugin);
        const LibraryFinder find = [&](const std::string& name) {
            return findAsPlayers(name, gameFolder, ownFolder, system);
        };
        for (const ImportChain& chain : unfoundImports(plugin, find, SIZE_MAX)) {
            std::string line = hostTextForLog(plugin.filename());
            for (const std::string& name : chain) {
                // For the chain {a.dll, b.dll}, this builds "Econ.dll needs a.dll, which needs
                // b.dll, which", and the sentence below finishes it.
                line += " needs " + name + ", which";
            }
            line += " is not a Windows system DLL and is in neither the game folder nor plugins\\" +
                    hostTextForLog(ownFolder.filename()) + "\\: a player's game will not find it (error 126)";
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

} // namespace hxza::run
