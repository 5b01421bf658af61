#pragma once
// Host events are numbered in the order they happen, across all host subsystems, so a test can
// tell which of two host routines ran first.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace refhost {

// The next event number; the first is 1, so 0 means "never happened".
inline std::uint64_t nextEvent() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// How often a host routine was called, and the events of its first and latest call.
struct CallRecord {
    std::size_t count = 0;
    std::uint64_t firstEvent = 0;
    std::uint64_t lastEvent = 0;

    void record() {
        lastEvent = nextEvent();
        if (count++ == 0) {
            firstEvent = lastEvent;
        }
    }
};

} // namespace refhost
