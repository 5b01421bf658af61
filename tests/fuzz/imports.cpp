// Fuzz target: what the loader reads from a plug-in DLL's file: the libraries and functions it
// imports (to name a missing library, to tell its C++ ABI) and the text it exports as its ABI
// marker. The input is read as a DLL file. Whatever its headers claim, nothing outside the input
// may be read, every name or text given back is one the file spells out (found in the input
// followed by its terminating NUL, within its length limit), and the verdict on its ABI always
// says how it came about.

#include "FuzzSupport.h"

#include "core/ImportTable.h"
#include "core/PluginAbi.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

bool spelledIn(const std::vector<std::uint8_t>& file, const std::string& text) {
    std::vector<std::uint8_t> spelled(text.begin(), text.end());
    spelled.push_back(0);
    return std::search(file.begin(), file.end(), spelled.begin(), spelled.end()) != file.end();
}

void checkName(const std::vector<std::uint8_t>& file, const std::string& name, std::size_t maxBytes) {
    HXZA_FUZZ_CHECK(!name.empty() && name.size() <= maxBytes);
    HXZA_FUZZ_CHECK(name.find('\0') == std::string::npos);
    HXZA_FUZZ_CHECK(spelledIn(file, name));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly `size` bytes, so that AddressSanitizer sees any read past the end.
    const std::vector<std::uint8_t> file(data, data + size);
    if (const auto names = hxza::importedLibraries(file.data(), file.size())) {
        for (const std::string& name : *names) {
            checkName(file, name, 255);
        }
    }
    for (const hxza::ImageLayout layout : {hxza::ImageLayout::File, hxza::ImageLayout::Mapped}) {
        const std::optional<hxza::PeImage> image = hxza::PeImage::read(file.data(), file.size(), layout);
        if (!image) {
            continue;
        }
        if (const auto libraries = image->imports(true)) {
            for (const hxza::ImportedLibrary& library : *libraries) {
                checkName(file, library.name, 255);
                for (const hxza::ImportedFunction& function : library.functions) {
                    if (!function.name.empty()) {
                        checkName(file, function.name, 4096);
                    }
                }
            }
        }
        if (const auto marker = image->exportedText("hxzaPluginAbi", 32)) {
            HXZA_FUZZ_CHECK(marker->size() <= 32 && marker->find('\0') == std::string::npos);
            HXZA_FUZZ_CHECK(marker->empty() || spelledIn(file, *marker));
        }
        const hxza::AbiVerdict verdict = hxza::judgeAbi(*image);
        HXZA_FUZZ_CHECK(!verdict.evidence.empty());
    }
    return 0;
}
