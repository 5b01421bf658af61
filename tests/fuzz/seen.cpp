// Fuzz target: payloads of the "seenData" cosave section, read into the fake host's seen map.
// Afterwards each seen record holds the last whole entry of the payload that names its id (within
// the count, and never past the payload's end), and every other record is untouched.

#include "FakeHostState.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    hxza::fuzz::discardLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using hxza::fuzz::FakeHostState;
    static FakeHostState host;
    host.reset();
    const ByteVector payload(data, data + size);
    hxza::cosave::readSeenSection(host.state(), payload);

    std::uint64_t count = 0;
    if (size >= 8) {
        std::memcpy(&count, data, 8);
    }
    for (std::size_t r = 0; r < FakeHostState::seenCount; ++r) {
        std::uint8_t expected[FakeHostState::seenRecordSize];
        std::memcpy(expected, &FakeHostState::seenIds[r], 4);
        std::memset(expected + 4, 0xA5, sizeof(expected) - 4);
        for (std::uint64_t i = 0; i < count && 8 + 8 * i + 8 <= size; ++i) {
            const std::uint8_t* entry = data + 8 + 8 * i;
            std::int32_t id;
            std::memcpy(&id, entry, 4);
            if (id == FakeHostState::seenIds[r]) {
                std::memcpy(expected, entry, sizeof(expected));
            }
        }
        HXZA_FUZZ_CHECK(std::memcmp(host.seenRecord(r), expected, sizeof(expected)) == 0);
    }
    HXZA_FUZZ_CHECK(host.scanCalls.empty());
    return 0;
}
