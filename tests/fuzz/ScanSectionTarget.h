#pragma once
// The body of the two scan section targets: one payload of "scanDataZA" or "scanDataZB" read into
// the fake host. The calls to setScanData must be exactly those the payload asks for: one per
// entry with a nonzero id, in payload order, on the campaign's own scan context, never more
// entries than the payload holds whatever its count claims, and none at all for a version 0 ZA
// payload.

#include "FakeHostState.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace hxza::fuzz {

template <class T>
T loadAt(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

inline std::vector<ScanCall> expectedScanCalls(const void* context, cosave::Campaign campaign, const ByteVector& payload) {
    std::vector<ScanCall> calls;
    if (payload.size() < 8) {
        return calls;
    }
    const auto count = loadAt<std::uint32_t>(payload.data());
    const auto version = loadAt<std::uint32_t>(payload.data() + 4);
    if (version == 0 && campaign == cosave::ZA) {
        return calls;
    }
    for (std::size_t i = 0; i < count && 8 + 4 * i + 4 <= payload.size(); ++i) {
        const auto id = loadAt<std::uint16_t>(payload.data() + 8 + 4 * i);
        if (id != 0) {
            calls.push_back({context, id, loadAt<std::uint16_t>(payload.data() + 10 + 4 * i)});
        }
    }
    return calls;
}

inline int fuzzScanSection(cosave::Campaign campaign, const std::uint8_t* data, std::size_t size) {
    static FakeHostState host;
    host.reset();
    // The reader gets its own vector, as the registry hands it over: exactly the payload's bytes.
    const ByteVector payload(data, data + size);
    cosave::readScanSection(host.state(), campaign, payload);
    HXZA_FUZZ_CHECK(host.scanCalls == expectedScanCalls(host.scanContext(campaign), campaign, payload));
    return 0;
}

} // namespace hxza::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    hxza::fuzz::discardLog();
    return 0;
}
