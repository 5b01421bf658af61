// Fuzz target: whole cosave files, as readCosaveFile hands them to the parser.
//
// The outcome must follow from the header and entry table alone: not a cosave without the magic,
// truncated when the header, the entry table or any payload range runs past the data, refused for
// a version above 1, and otherwise one payload per name (a later entry wins) holding exactly the
// bytes of its range. A failed parse leaves no payloads. A parsed file written back out and
// parsed again gives the same payloads, under names cut to the 23 bytes an entry holds.

#include "FuzzSupport.h"

#include "cosave/CosaveFormat.h"
#include "cosave/CosaveRegistry.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace {

using Payloads = std::map<std::string, ByteVector>;
using Result = CosaveRegistry::ParseResult;

std::uint32_t u32At(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// What parsing `data` must give, worked out from the format alone.
Result expectedParse(const std::uint8_t* data, std::size_t size, Payloads& payloads) {
    if (size < 4 || std::memcmp(data, "\x41\x5A\x58\x48", 4) != 0) {
        return Result::NotACosave;
    }
    if (size < 16) {
        return Result::Truncated;
    }
    if (u32At(data + 4) > 1) {
        return Result::UnsupportedVersion;
    }
    const std::uint64_t count = u32At(data + 8);
    if (16 + 32 * count > size) {
        return Result::Truncated;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = data + 16 + 32 * i;
        const std::uint64_t length = u32At(entry);
        const std::uint64_t offset = u32At(entry + 4);
        if (offset + length > size) {
            payloads.clear();
            return Result::Truncated;
        }
        const char* name = reinterpret_cast<const char*>(entry + 8);
        payloads[std::string(name, strnlen(name, 24))] = ByteVector(data + offset, data + offset + length);
    }
    return Result::Ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    hxza::fuzz::discardLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The parser gets a buffer of exactly the file's length, as the host's readFile returns it.
    const ByteVector file(data, data + size);
    CosaveRegistry registry;
    std::uint32_t version = 0xDEADBEEF;
    const Result result = registry.parseImage(file.data(), file.size(), version);

    Payloads expected;
    HXZA_FUZZ_CHECK(result == expectedParse(data, size, expected));
    if (size >= 16 && result != Result::NotACosave) {
        HXZA_FUZZ_CHECK(version == u32At(data + 4));
    }
    HXZA_FUZZ_CHECK(registry.payloads() == expected);
    if (result != Result::Ok) {
        return 0;
    }

    const ByteVector image = registry.buildImage();
    std::size_t length = 16 + 32 * expected.size();
    Payloads written;
    for (const auto& [name, payload] : expected) {
        length += hxza::cosave::padded(payload.size());
        written[name.substr(0, hxza::cosave::maxNameBytes)] = payload; // in name order: a later one wins
    }
    HXZA_FUZZ_CHECK(image.size() == length);

    CosaveRegistry reread;
    std::uint32_t rereadVersion = 0;
    HXZA_FUZZ_CHECK(reread.parseImage(image.data(), image.size(), rereadVersion) == Result::Ok);
    HXZA_FUZZ_CHECK(rereadVersion == hxza::cosave::currentVersion);
    HXZA_FUZZ_CHECK(reread.payloads() == written);
    return 0;
}
