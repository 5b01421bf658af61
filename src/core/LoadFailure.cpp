#include "core/LoadFailure.h"

#include "core/PluginImports.h"
#include "host/HostText.h"

#include <fmt/format.h>

#include <windows.h>

#include <cctype>
#include <optional>
#include <system_error>
#include <vector>

namespace hxza {
namespace {

namespace fs = std::filesystem;

std::string systemText(DWORD error, std::string_view fileName) {
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
        reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length > 0 && buffer != nullptr ? std::string(buffer, length) : std::string();
    LocalFree(buffer);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    // Some texts name the file as the insert %1 ("%1 is not a valid Win32 application.").
    if (const std::size_t insert = text.find("%1"); insert != std::string::npos) {
        text.replace(insert, 2, fileName);
    }
    return text.empty() ? "no description" : text;
}

// Where Windows finds a plug-in's library: loaded in the process already, an API set (a name the
// system maps to its own libraries), in the plug-in's own library folder, or where SearchPathA
// looks (the program's folder, the current folder, the system folders and PATH). A file found is
// followed into its own imports.
FoundLibrary findAsWindows(const std::string& name, const fs::path& ownFolder) {
    if (GetModuleHandleA(name.c_str()) != nullptr || isApiSet(name)) {
        return {true, {}};
    }
    if (const std::optional<fs::path> file = pathFromHostText(name)) {
        std::error_code error;
        if (fs::is_regular_file(ownFolder / *file, error)) {
            return {true, ownFolder / *file};
        }
    }
    char found[MAX_PATH] = {};
    const DWORD length = SearchPathA(nullptr, name.c_str(), nullptr, MAX_PATH, found, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        return {false, {}};
    }
    return {true, pathFromHostText(found).value_or(fs::path())};
}

} // namespace

std::string explainLoadFailure(const fs::path& plugin, std::string_view fileName, unsigned long error) {
    std::string line = fmt::format("{}: {} (error {})", fileName, systemText(error, fileName), error);
    if (error != ERROR_MOD_NOT_FOUND) {
        return line;
    }
    const fs::path ownFolder = ownLibraryFolder(plugin);
    const std::vector<ImportChain> chains =
        unfoundImports(plugin, [&](const std::string& name) { return findAsWindows(name, ownFolder); }, 1);
    if (!chains.empty()) {
        line += ": it needs ";
        for (const std::string& name : chains.front()) {
            line += name + ", which ";
            line += &name == &chains.front().back() ? "cannot be found" : "needs ";
        }
    }
    return line;
}

} // namespace hxza
