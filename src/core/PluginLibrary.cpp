/*
 * Loads a plug-in DLL with the plug-in's own library folder as the process's DLL directory while
 * the load runs, then restores the previous directory. The previous setting is read before it is
 * changed, and LoadLibraryA's error is carried past the restoring call.
 */
#include "core/PluginLibrary.h"

#include "core/Log.h"
#include "core/PluginImports.h"
#include "host/HostText.h"

#include <system_error>

namespace hxza {

namespace fs = std::filesystem;

namespace {

// The process's DLL directory (empty when none is set), so that the host's own comes back.
std::wstring dllDirectory() {
    // Asked with no buffer, the call gives the size it needs, the terminating NUL included; a
    // result of zero leaves the string empty.
    std::wstring directory(GetDllDirectoryW(0, nullptr), L'\0');
    if (!directory.empty()) {
        const DWORD length = GetDllDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
        // On success the call returns the length without the NUL, so a 10-character directory
        // gives 11 and then 10, and the string is cut to 10. A return that is not below the buffer
        // size, or zero, empties it.
        directory.resize(length < directory.size() ? length : 0);
    }
    return directory;
}

} // namespace

HMODULE loadPluginLibrary(const fs::path& plugin, const std::string& pathText) {
    const fs::path ownFolder = ownLibraryFolder(plugin);
    std::error_code error;
    // With no folder, or when checking it fails, the plug-in loads with the DLL directory
    // untouched.
    if (!fs::is_directory(ownFolder, error)) {
        return LoadLibraryA(pathText.c_str());
    }
    const std::wstring previous = dllDirectory();
    if (!SetDllDirectoryW(ownFolder.c_str())) {
        const DWORD failure = GetLastError();
        HXZA_LOG(warning) << fmt::format(
            "Cannot search {} for the DLLs of {} (error {}); loading it without that folder",
            hostTextForLog(ownFolder), hostTextForLog(plugin.filename()), failure);
        return LoadLibraryA(pathText.c_str());
    }
    HXZA_LOG(debug) << fmt::format("Loading {} with its own DLLs from {}", hostTextForLog(plugin.filename()),
                                   hostTextForLog(ownFolder));
    const HMODULE library = LoadLibraryA(pathText.c_str());
    // Read at once, because SetDllDirectoryW may overwrite the thread's last error.
    const DWORD loadError = GetLastError();
    // An empty previous value means none was set, and passing null restores the default search
    // order.
    SetDllDirectoryW(previous.empty() ? nullptr : previous.c_str());
    SetLastError(loadError);
    return library;
}

} // namespace hxza
