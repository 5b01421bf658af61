/*
 * Finds the host offsets whose bytes changed between two image snapshots outside the ranges a test
 * allows, and builds the ranges start-up may write. strayChanges maps snapshot index i to host
 * offset firstOffset() + i, so it assumes both snapshots begin at that offset. startupWrites reads
 * the host map to give such an allowed list. PrintTo lets GoogleTest show a Range in hex.
 */
#include "ImageChanges.h"

#include "Image.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace hxza::e2e {

void PrintTo(const Range& range, std::ostream* out) {
    char text[48];
    // 48 bytes hold two 16-digit hex offsets, "[0x, 0x)" and the terminator: 32 + 8 + 1 = 41.
    std::snprintf(text, sizeof text, "[0x%llX, 0x%llX)", static_cast<unsigned long long>(range.begin),
                  static_cast<unsigned long long>(range.end));
    *out << text;
}

std::vector<Range> strayChanges(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                                const std::vector<Range>& allowed) {
    if (before.size() != after.size()) {
        throw std::invalid_argument("snapshots of different sizes");
    }
    const HostOffset first = refhost::image::firstOffset();
    const auto isAllowed = [&](HostOffset offset) {
        return std::any_of(allowed.begin(), allowed.end(),
                           [&](const Range& r) { return r.begin <= offset && offset < r.end; });
    };
    std::vector<Range> stray;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i] || isAllowed(first + i)) {
            continue;
        }
        const HostOffset offset = first + i;
        // A differing byte right after the last run extends it, and an unchanged or allowed byte
        // in between starts a new one: differences at relative offsets 4, 5 and 7 give [4, 6) and
        // [7, 8).
        if (!stray.empty() && stray.back().end == offset) {
            stray.back().end = offset + 1;
        } else {
            stray.push_back({offset, offset + 1});
        }
    }
    return stray;
}

std::vector<Range> startupWrites() {
    using namespace refhost::map;
    std::vector<Range> writes{{vsyncSwitch, vsyncSwitch + 1}, {targetFrameRate, targetFrameRate + 4}};
    for (const FixedPatch& patch : fixedPatches) {
        writes.push_back({patch.offset, patch.offset + patch.size});
    }
    for (const HostOffset site : hookSites) {
        writes.push_back({site, site + redirectionSize});
    }
    return writes;
}

} // namespace hxza::e2e
