#pragma once
// What a plug-in DLL needs to load: the libraries it imports, followed into their own imports,
// and the folder of its own libraries beside it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace hxza {

// The folder of a plug-in's own DLLs: <plugins>/<the plug-in's file name without its extension>
// (plugins/Econ/ for plugins/Econ.dll). Not plugins/ itself, where every DLL is a plug-in.
std::filesystem::path ownLibraryFolder(const std::filesystem::path& plugin);

// Whether an imported name is an API set (api-ms-win-..., ext-ms-...): a name the system maps to
// libraries of its own, with no file of that name to find.
bool isApiSet(const std::string& name);

// Where a library named in an import table is found.
struct FoundLibrary {
    bool found = false;
    // The library's file, when its own imports count as well; empty when they need no looking
    // into (a library of the system's, or one the process has loaded already).
    std::filesystem::path followInto;
};

// Looks a library up by its name as the import table spells it (ANSI text).
using LibraryFinder = std::function<FoundLibrary(const std::string& name)>;

// One chain of imports from the image down to a library that is not found: {"a.dll", "b.dll"}
// when the image needs a.dll, which is found and needs b.dll, which is not.
using ImportChain = std::vector<std::string>;

// The chains from `image`'s imports to the libraries `find` does not find, in import table order,
// depth first, at most `maxChains` of them. Each library name (whatever its case) is looked at
// once; found libraries are followed a few levels deep. A file that is not a readable 64-bit
// image has no imports to follow.
std::vector<ImportChain> unfoundImports(const std::filesystem::path& image, const LibraryFinder& find,
                                        std::size_t maxChains);

} // namespace hxza
