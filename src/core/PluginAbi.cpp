/*
 * Tells a plug-in DLL's C++ ABI from its parsed PE image and returns the evidence as text for the
 * log. judgePluginFile reads the whole file, parses it with PeImage::read and passes the image to
 * judgeAbi; if reading or parsing fails, it returns nullopt instead of a verdict. judgeAbi runs
 * three tests in a fixed order, and each one returns as soon as it decides.
 */
#include "core/PluginAbi.h"

#include "core/FolderFiles.h"
#include "cosave/CosaveFile.h"

#include <HXZAModLoader/Plugin.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace hxza {
namespace {

// Two macro levels make the argument expand before # turns it into text. With a single level,
// markerName would hold the macro's own name instead of its value.
#define HXZA_TEXT_OF(name) HXZA_TEXT_OF_(name)
#define HXZA_TEXT_OF_(name) #name
constexpr std::string_view markerName = HXZA_TEXT_OF(HXZA_PLUGIN_ABI_MARKER);
#undef HXZA_TEXT_OF_
#undef HXZA_TEXT_OF

// A marker text is a short word; anything longer is not one of the SDK's.
constexpr std::size_t maxMarkerBytes = 32;

// The first linker version of Microsoft's own (Visual C++ 5); GNU ld writes its binutils version.
constexpr std::uint8_t gnuLinker = 2;
constexpr std::uint8_t firstMicrosoftLinker = 5;

// The sizes are checked first so that std::equal never reads past the end of b. Each char is cast
// to unsigned char before tolower, because tolower is undefined for negative values other than
// EOF.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::string_view abiName(CxxAbi abi) {
    return abi == CxxAbi::Msvc ? "MSVC" : "GNU (MinGW)";
}

AbiVerdict judgeAbi(const PeImage& plugin) {
    // If the marker export is present but its text is unknown, judging stops there with no ABI.
    // The import and linker tests are not tried.
    if (const std::optional<std::string> marker = plugin.exportedText(markerName, maxMarkerBytes)) {
        if (*marker == HXZA_CXX_ABI_GNU) {
            return {CxxAbi::Gnu, "marked by the SDK"};
        }
        if (*marker == HXZA_CXX_ABI_MSVC) {
            return {CxxAbi::Msvc, "marked by the SDK"};
        }
        return {std::nullopt, fmt::format("its ABI marker says '{}', an ABI this loader does not know", cosave::printableName(*marker))};
    }

    std::size_t msvcNames = 0;
    std::size_t gnuNames = 0;
    const auto imports = plugin.imports(true);
    if (!imports) {
        return {std::nullopt, "its import table cannot be read"};
    }
    // Only imports from loaderLibrary count, and that name is matched without regard to case. A
    // '?' name imported from any other DLL does not count.
    for (const ImportedLibrary& library : *imports) {
        if (!sameName(library.name, loaderLibrary)) {
            continue;
        }
        for (const ImportedFunction& function : library.functions) {
            msvcNames += function.name.starts_with('?') ? 1 : 0;
            gnuNames += function.name.starts_with("_Z") ? 1 : 0;
        }
    }
    // For example, 3 names starting with '?' and 1 starting with "_Z" give no ABI instead of a
    // majority verdict.
    if (msvcNames != 0 && gnuNames != 0) {
        return {std::nullopt, fmt::format("it imports C++ names of both ABIs from {} ({} MSVC-decorated, {} GNU)",
                                          loaderLibrary, msvcNames, gnuNames)};
    }
    if (msvcNames != 0 || gnuNames != 0) {
        return {msvcNames != 0 ? CxxAbi::Msvc : CxxAbi::Gnu,
                fmt::format("imports {} names from {}", msvcNames != 0 ? "MSVC-decorated" : "GNU-decorated", loaderLibrary)};
    }

    // For example, major 2 and minor 35 give the text "2.35".
    const std::string linker = fmt::format("{}.{}", plugin.linkerMajor(), plugin.linkerMinor());
    if (plugin.linkerMajor() == gnuLinker) {
        return {CxxAbi::Gnu, fmt::format("linked by GNU ld {}", linker)};
    }
    // Majors 0, 1, 3 and 4 match neither test and fall through to the verdict that the ABI cannot
    // be told.
    if (plugin.linkerMajor() >= firstMicrosoftLinker) {
        return {CxxAbi::Msvc, fmt::format("linked by a Microsoft-compatible linker {}", linker)};
    }
    return {std::nullopt, fmt::format("its C++ ABI cannot be told: it has no ABI marker, imports no C++ names from {} "
                                      "and its linker version {} is neither GNU ld's nor a Microsoft-compatible one",
                                      loaderLibrary, linker)};
}

std::optional<AbiVerdict> judgePluginFile(const std::filesystem::path& path) {
    const auto bytes = readWholeFile(path);
    // Each step short-circuits: an unreadable file or an image that fails to parse gives nullopt
    // without judging.
    const auto image = bytes ? PeImage::read(bytes->data(), bytes->size()) : std::nullopt;
    return image ? std::optional(judgeAbi(*image)) : std::nullopt;
}

} // namespace hxza
