#include "crash/LogRing.h"

#include <cstring>

namespace hxza::crash {

void LogRing::push(std::string_view line) noexcept {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    const std::uint64_t n = pushed_.load(std::memory_order_relaxed);
    Line& slot = lines_[n % lineCount];
    const std::size_t kept = line.size() < lineCapacity ? line.size() : lineCapacity;
    // The length goes to zero first, so a reader that meets the slot half rewritten sees less
    // text rather than the old line's tail behind the new line's head.
    slot.length.store(0, std::memory_order_release);
    std::memcpy(slot.text, line.data(), kept);
    slot.cut.store(kept < line.size(), std::memory_order_relaxed);
    slot.length.store(kept, std::memory_order_release);
    pushed_.store(n + 1, std::memory_order_release);
}

} // namespace hxza::crash
