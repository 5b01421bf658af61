#pragma once
// Comparing two snapshots of the host image: which host offsets changed outside the places a
// test allows.

#include "HostMap.h"

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

namespace hxza::e2e {

using refhost::HostOffset;

// Host offsets [begin, end).
struct Range {
    HostOffset begin;
    HostOffset end;
    friend bool operator==(const Range&, const Range&) = default;
};
void PrintTo(const Range& range, std::ostream* out);

// The maximal runs of host offsets whose bytes differ between two snapshots of the image
// (refhost::image::snapshot) and that lie in none of the `allowed` ranges.
std::vector<Range> strayChanges(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                                const std::vector<Range>& allowed);

// Every place the loader's start-up may write into the host image: the VSync switch, the target
// frame rate, the fixed frame-timing patches and the 12 bytes at each redirected host site.
std::vector<Range> startupWrites();

} // namespace hxza::e2e
