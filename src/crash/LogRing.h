#pragma once
// The last lines of the log, kept for the crash report in storage that exists before any crash.
// Writers come one at a time (the log sink's own lock serialises them); the crash handler reads
// without any lock, so a line written at that very moment may come out torn. Best effort, by
// design: waiting for a lock the crashed thread may hold would hang the game instead.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hxza::crash {

class LogRing {
public:
    static constexpr std::size_t lineCount = 50;
    // Longer lines keep their first bytes and are marked as cut.
    static constexpr std::size_t lineCapacity = 256;

    // Appends one log line (a trailing line break is dropped); the oldest line makes room.
    void push(std::string_view line) noexcept;

    // Calls visit(text, cut) for every line kept, oldest first.
    template <class Visit>
    void forEach(Visit&& visit) const {
        const std::uint64_t pushed = pushed_.load(std::memory_order_acquire);
        const std::uint64_t first = pushed > lineCount ? pushed - lineCount : 0;
        for (std::uint64_t n = first; n < pushed; ++n) {
            const Line& line = lines_[n % lineCount];
            const std::size_t length = line.length.load(std::memory_order_acquire);
            visit(std::string_view(line.text, length < lineCapacity ? length : lineCapacity),
                  line.cut.load(std::memory_order_relaxed));
        }
    }

private:
    struct Line {
        std::atomic<std::size_t> length{0};
        std::atomic<bool> cut{false};
        char text[lineCapacity] = {};
    };

    std::array<Line, lineCount> lines_{};
    std::atomic<std::uint64_t> pushed_{0};
};

} // namespace hxza::crash
