#include "core/LoadFailure.h"

#include "core/FolderFiles.h"
#include "core/ImportTable.h"
#include "host/HostText.h"

#include <fmt/format.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <vector>

namespace hxza {
namespace {

namespace fs = std::filesystem;

// A dependency's dependencies are followed this deep; a missing library further down is rare.
constexpr int maxDepth = 4;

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

std::optional<std::vector<std::string>> importsOf(const fs::path& file) {
    const auto bytes = readWholeFile(file);
    return bytes ? importedLibraries(bytes->data(), bytes->size()) : std::nullopt;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The chain from one of `file`'s imports down to the first library that cannot be found, taking
// the imports in their order and following each one found into its own imports. A library is
// found when the process has it loaded, when it is an API set (a name the system maps to its own
// libraries), or when SearchPathA finds the file: the program's folder, the current folder, the
// system folders and PATH, the places Windows looks for a plug-in's libraries.
std::optional<std::vector<std::string>> missingLibrary(const fs::path& file, int depth, std::set<std::string>& seen) {
    const std::optional<std::vector<std::string>> imports = importsOf(file);
    if (!imports) {
        return std::nullopt;
    }
    for (const std::string& name : *imports) {
        const std::string key = lowerCase(name);
        if (!seen.insert(key).second || GetModuleHandleA(name.c_str()) != nullptr || key.starts_with("api-") ||
            key.starts_with("ext-")) {
            continue;
        }
        char found[MAX_PATH] = {};
        const DWORD length = SearchPathA(nullptr, name.c_str(), nullptr, MAX_PATH, found, nullptr);
        if (length == 0 || length >= MAX_PATH) {
            return std::vector<std::string>{name};
        }
        const std::optional<fs::path> library = pathFromHostText(found);
        if (library && depth < maxDepth) {
            if (auto chain = missingLibrary(*library, depth + 1, seen)) {
                chain->insert(chain->begin(), name);
                return chain;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::string explainLoadFailure(const fs::path& plugin, std::string_view fileName, unsigned long error) {
    std::string line = fmt::format("{}: {} (error {})", fileName, systemText(error, fileName), error);
    if (error != ERROR_MOD_NOT_FOUND) {
        return line;
    }
    std::set<std::string> seen;
    if (const auto chain = missingLibrary(plugin, 0, seen)) {
        line += ": it needs ";
        for (const std::string& name : *chain) {
            line += name + ", which ";
            line += &name == &chain->back() ? "cannot be found" : "needs ";
        }
    }
    return line;
}

} // namespace hxza
