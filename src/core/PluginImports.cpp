/*
 * Finds the libraries a plug-in imports that the finder cannot locate, reporting each one as the
 * chain of import names that leads to it. unfoundImports runs a single ImportWalk from the file.
 * Each name is looked up only once across the whole walk. A found library that has a followInto
 * path is walked in turn, and the walk stops once maxChains chains are gathered.
 */
#include "core/PluginImports.h"

#include "core/FolderFiles.h"
#include "core/ImportTable.h"

#include <cstdint>
#include <optional>
#include <set>

namespace hxza {
namespace {

namespace fs = std::filesystem;

// A dependency's dependencies are followed this deep; a missing library further down is rare.
constexpr int maxDepth = 4;

std::optional<std::vector<std::string>> importsOf(const fs::path& file) {
    const auto bytes = readWholeFile(file);
    return bytes ? importedLibraries(bytes->data(), bytes->size()) : std::nullopt;
}

// Windows compares library names without case (ASCII letters: the names are ANSI text).
std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

class ImportWalk {
public:
    ImportWalk(const LibraryFinder& find, std::size_t maxChains) : find_(find), maxChains_(maxChains) {}

    // above holds the names from the top file down to the current one. Each name is pushed before
    // it is handled and popped afterwards, so a recorded chain is a copy of the path to one
    // unfound library. A file that cannot be read is skipped silently.
    void walk(const fs::path& file, int depth, ImportChain& above) {
        const std::optional<std::vector<std::string>> imports = importsOf(file);
        if (!imports) {
            return;
        }
        for (const std::string& name : *imports) {
            if (chains.size() >= maxChains_) {
                return;
            }
            // seen_ holds lower-cased names, so "KERNEL32.dll" and "kernel32.DLL" are looked up
            // once. A name reached again by another path is neither looked up nor reported a
            // second time.
            if (!seen_.insert(lowerCase(name)).second) {
                continue;
            }
            const FoundLibrary library = find_(name);
            above.push_back(name);
            if (!library.found) {
                chains.push_back(above);
            } else if (!library.followInto.empty() && depth < maxDepth) {
                walk(library.followInto, depth + 1, above);
            }
            above.pop_back();
        }
    }

    std::vector<ImportChain> chains;

private:
    const LibraryFinder& find_;
    std::size_t maxChains_;
    std::set<std::string> seen_;
};

} // namespace

bool isApiSet(const std::string& name) {
    const std::string key = lowerCase(name);
    // The names are lower-cased first, so "API-" and "Ext-" prefixes also count.
    return key.starts_with("api-") || key.starts_with("ext-");
}

fs::path ownLibraryFolder(const fs::path& plugin) {
    // For example, plugins/Foo.dll gives the folder plugins/Foo.
    return plugin.parent_path() / plugin.stem();
}

std::vector<ImportChain> unfoundImports(const fs::path& image, const LibraryFinder& find, std::size_t maxChains) {
    ImportWalk walk(find, maxChains);
    ImportChain above;
    walk.walk(image, 0, above);
    return std::move(walk.chains);
}

} // namespace hxza
