/*
 * Finds which allocator pair a module calls, from its import list, in two passes. The first pass
 * looks in every library for imported operator new and delete. The second pass looks only in known
 * runtime libraries, for their allocate and release functions. A match needs both names from one
 * library and records that library, the names and their import-table slots. describe turns the
 * result into a log phrase.
 */
#include "host/RuntimeAllocator.h"

#include "host/layout/Runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace hxza::host {
namespace {

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    // The character is cast to unsigned char because std::tolower on a negative char is undefined.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool isRuntimeLibrary(std::string_view name) {
    const std::string lower = lowerCase(name);
    // The library's name is lowered before the lookup, so the list's entries must be lower case to
    // match.
    return std::find(std::begin(runtime::runtimeLibraries), std::end(runtime::runtimeLibraries), lower) !=
           std::end(runtime::runtimeLibraries);
}

// The pair of functions `library` gives the module, if it imports both by name.
std::optional<AllocatorSource> pairFrom(const ImportedLibrary& library, std::string_view allocate,
                                        std::string_view release) {
    // The slots stay 0 until found; if a name is imported twice, the later slot wins.
    AllocatorSource source{true, library.name, std::string(allocate), std::string(release)};
    bool allocates = false;
    bool releases = false;
    for (const ImportedFunction& function : library.functions) {
        if (function.name == allocate) {
            source.allocateSlot = function.slot;
            allocates = true;
        } else if (function.name == release) {
            source.releaseSlot = function.slot;
            releases = true;
        }
    }
    // A library that imports only one of the two, such as operator new without delete, gives no
    // pair.
    return allocates && releases ? std::optional(source) : std::nullopt;
}

} // namespace

AllocatorSource allocatorSource(const std::vector<ImportedLibrary>& imports) {
    // std::allocator calls operator new; an imported one is what it calls.
    for (const ImportedLibrary& library : imports) {
        // This pass runs over all libraries first, so operator new wins over a runtime malloc pair
        // even if that library comes earlier.
        if (auto pair = pairFrom(library, runtime::importedOperatorNew, runtime::importedOperatorDelete)) {
            return *pair;
        }
    }
    for (const ImportedLibrary& library : imports) {
        // The second pair counts only from a runtime library, however another DLL's exports are
        // named.
        if (!isRuntimeLibrary(library.name)) {
            continue;
        }
        if (auto pair = pairFrom(library, runtime::runtimeAllocate, runtime::runtimeRelease)) {
            return *pair;
        }
    }
    // imported stays false, which tells the caller to use the process heap.
    return {};
}

std::string describe(const AllocatorSource& source) {
    if (!source.imported) {
        return "the process heap";
    }
    // An operator new pair is shown by its plain name, not as imported.
    if (source.allocateName == runtime::importedOperatorNew) {
        return fmt::format("operator new and delete of {}", source.library);
    }
    return fmt::format("{} and {} of {}", source.allocateName, source.releaseName, source.library);
}

} // namespace hxza::host
