// Fuzz target: the import table reader that names a plug-in's missing library. The input is read
// as a DLL file. Whatever its headers claim, nothing outside the input may be read, and every
// name given back is one the file spells out: not empty, at most 255 bytes, without a NUL, and
// found in the input followed by its terminating NUL.

#include "FuzzSupport.h"

#include "core/ImportTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly `size` bytes, so that AddressSanitizer sees any read past the end.
    const std::vector<std::uint8_t> file(data, data + size);
    const std::optional<std::vector<std::string>> names = hxza::importedLibraries(file.data(), file.size());
    if (!names) {
        return 0;
    }
    for (const std::string& name : *names) {
        HXZA_FUZZ_CHECK(!name.empty() && name.size() <= 255);
        HXZA_FUZZ_CHECK(name.find('\0') == std::string::npos);
        std::vector<std::uint8_t> spelled(name.begin(), name.end());
        spelled.push_back(0);
        HXZA_FUZZ_CHECK(std::search(file.begin(), file.end(), spelled.begin(), spelled.end()) != file.end());
    }
    return 0;
}
