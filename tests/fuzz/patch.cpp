// Fuzz target: patch files, and the byte-list reader they share with plug-ins.
//
// The input is read as a whole patch file whose writer copies each patch into a fake host image of
// exactly the patchable size, stopping the run if a patch would reach past it: whatever a line
// says, the loader must never write outside the image. The writes must also be exactly those a
// plain reading of the lines gives. The input is then given to parseByteArray as one text and
// compared with a reading of it by string-stream extraction and strtol.

#include "FuzzSupport.h"

#include "fixes/PatchFile.h"
#include "host/layout/PatchBounds.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t imageSize = hxza::host::lastPatchableOffset + 1; // 0x1029000

struct Patch {
    std::uint64_t offset;
    ByteVector bytes;
    bool operator==(const Patch&) const = default;
};

// The byte list as token extraction from a string stream reads it: the end of the text is only
// noticed by a read that runs into it.
HexToStringResult referenceByteArray(const std::string& text, ByteVector& out) {
    std::istringstream in(text);
    ByteVector bytes;
    while (!in.eof()) {
        std::string token;
        in >> token;
        if (token.size() != 2) {
            return HexToStringResult::InvalidTokenSize;
        }
        char* end = nullptr;
        const long value = std::strtol(token.c_str(), &end, 16);
        if (end != token.c_str() + 2) {
            return HexToStringResult::InvalidToken;
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    return HexToStringResult::Success;
}

// The patches a file asks for: the file ends at its first Ctrl-Z; lines end at a line feed (its
// carriage return dropped), the last line may lack one; a line is "<hex offset>=<byte list>" with
// every byte inside the image.
std::vector<Patch> referencePatches(std::string text) {
    text.resize(std::min(text.find('\x1A'), text.size()));
    std::vector<Patch> patches;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t feed = text.find('\n', at);
        std::string line = text.substr(at, feed == std::string::npos ? std::string::npos : feed - at);
        at = feed == std::string::npos ? text.size() : feed + 1;
        if (feed != std::string::npos && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t equals = line.find('=');
        if (line.empty() || line.front() == ';' || equals == std::string::npos) {
            continue;
        }
        const std::string offsetText = line.substr(0, equals);
        char* end = nullptr;
        const long long offset = std::strtoll(offsetText.c_str(), &end, 16);
        if (end == offsetText.c_str() || end != offsetText.c_str() + offsetText.size() ||
            static_cast<std::uint64_t>(offset) >= imageSize) {
            continue;
        }
        ByteVector bytes;
        if (referenceByteArray(line.substr(equals + 1), bytes) != HexToStringResult::Success ||
            static_cast<std::uint64_t>(offset) + bytes.size() > imageSize) {
            continue;
        }
        patches.push_back({static_cast<std::uint64_t>(offset), std::move(bytes)});
    }
    return patches;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    hxza::fuzz::discardLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[imageSize]);
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<Patch> written;
    std::istringstream lines(text);
    hxza::fixes::applyPatchLines(lines, "fuzz.txt", [&](const ByteVector& bytes, std::uint64_t offset) {
        HXZA_FUZZ_CHECK(!bytes.empty());
        HXZA_FUZZ_CHECK(offset <= hxza::host::lastPatchableOffset);
        HXZA_FUZZ_CHECK(bytes.size() <= imageSize - offset);
        std::memcpy(image.get() + offset, bytes.data(), bytes.size());
        written.push_back({offset, bytes});
    });
    HXZA_FUZZ_CHECK(written == referencePatches(text));

    // Whatever `out` held before stays in front; a failure leaves it unchanged.
    ByteVector out{0x5A}, expected{0x5A};
    const HexToStringResult result = parseByteArray(text, out);
    HXZA_FUZZ_CHECK(result == referenceByteArray(text, expected));
    HXZA_FUZZ_CHECK(out == expected);
    return 0;
}
