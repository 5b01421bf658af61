#pragma once
// Who last wrote each byte of the host image, as runs of host offsets: the one bookkeeping behind
// the loader's warnings about writes over another writer's bytes and hxza-patchcheck's.

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace hxza::fixes {

// [first, end) as people read host offsets: "0x19AA72", or the first and the last byte,
// "0x19AA72-0x19AA73".
inline std::string rangeText(std::uint64_t first, std::uint64_t end) {
    return end - first == 1 ? fmt::format("0x{:X}", first) : fmt::format("0x{:X}-0x{:X}", first, end - 1);
}

// `Owner` says who wrote a run; equal owners side by side read as one run.
template <class Owner>
class WrittenRanges {
public:
    WrittenRanges() = default;
    WrittenRanges(const WrittenRanges&) = delete;
    WrittenRanges& operator=(const WrittenRanges&) = delete;

    // [first, end) now holds what `owner` wrote. For every part of it that an earlier write held,
    // in offset order, `overwritten(from, to, earlierOwner)` is called.
    template <class Overwritten>
    void write(std::uint64_t first, std::uint64_t end, const Owner& owner, Overwritten&& overwritten) {
        Pieces<Overwritten> pieces{overwritten};
        for (std::uint64_t at = first; at < end;) {
            const std::uint64_t block = at >> blockBits;
            const std::uint64_t base = block << blockBits;
            const std::uint64_t stop = std::min(end, base + blockSize);
            writeInBlock(memory_->blocks[block], static_cast<Offset>(at - base), static_cast<Offset>(stop - base), base,
                         owner, pieces);
            at = stop;
        }
        pieces.flush();
    }

    // Every run in offset order: visit(first, end, owner).
    template <class Visit>
    void forEach(Visit&& visit) const {
        std::vector<std::uint64_t> order;
        order.reserve(memory_->blocks.size());
        for (const auto& [block, runs] : memory_->blocks) {
            order.push_back(block);
        }
        std::sort(order.begin(), order.end());
        Pieces<Visit> pieces{visit};
        for (const std::uint64_t block : order) {
            for (const Run& run : memory_->blocks.at(block)) {
                pieces.add((block << blockBits) + run.first, (block << blockBits) + run.end, run.owner);
            }
        }
        pieces.flush();
    }

    // Forgets every run and gives back the memory they took.
    void clear() {
        memory_.reset(); // the old memory goes before the new is taken
        memory_ = std::make_unique<Memory>();
    }

private:
    // Runs are kept per block of 256 host offsets: finding a block is a hash lookup, and a block's
    // runs are few and side by side in memory, whatever the number of writes and wherever they
    // land. A run that crosses a block's end is kept as one run per block.
    static constexpr unsigned blockBits = 8;
    static constexpr std::uint64_t blockSize = std::uint64_t(1) << blockBits;
    using Offset = std::uint16_t; // within a block, up to and including blockSize

    struct Run {
        Offset first;
        Offset end;
        Owner owner;
    };
    using Runs = std::pmr::vector<Run>;

    // Runs handed on to `sink`, neighbouring parts of one owner joined as they were one run before
    // blocks cut them.
    template <class Sink>
    struct Pieces {
        Sink& sink;
        std::optional<Owner> owner{};
        std::uint64_t from = 0;
        std::uint64_t to = 0;

        void add(std::uint64_t pieceFrom, std::uint64_t pieceTo, const Owner& pieceOwner) {
            if (owner && to == pieceFrom && *owner == pieceOwner) {
                to = pieceTo;
                return;
            }
            flush();
            owner = pieceOwner;
            from = pieceFrom;
            to = pieceTo;
        }
        void flush() {
            if (owner) {
                sink(from, to, *owner);
                owner.reset();
            }
        }
    };

    template <class Sink>
    static void writeInBlock(Runs& runs, Offset first, Offset end, std::uint64_t base, const Owner& owner,
                             Pieces<Sink>& pieces) {
        // The runs that share a byte with [first, end): from the first that ends after `first` to
        // the last that starts before `end`. They keep what lies outside it.
        const auto from = std::partition_point(runs.begin(), runs.end(), [&](const Run& run) { return run.end <= first; });
        auto to = from;
        Run replacement[3];
        std::size_t count = 0;
        for (; to != runs.end() && to->first < end; ++to) {
            pieces.add(base + std::max(to->first, first), base + std::min(to->end, end), to->owner);
            if (to->first < first) {
                replacement[count++] = Run{to->first, first, to->owner};
            }
            if (to->end > end) {
                replacement[count++] = Run{first, end, owner};
                replacement[count++] = Run{end, to->end, to->owner};
            }
        }
        if (count == 0 || replacement[count - 1].end <= end) {
            replacement[count++] = Run{first, end, owner};
        }
        // The replaced runs make room for the new ones in place; only a difference in number moves
        // the runs after them.
        const std::size_t replaced = static_cast<std::size_t>(to - from);
        const std::size_t at = static_cast<std::size_t>(from - runs.begin());
        if (count > replaced) {
            runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(at + replaced), count - replaced, Run{0, 0, owner});
        } else if (count < replaced) {
            runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(at + count),
                       runs.begin() + static_cast<std::ptrdiff_t>(at + replaced));
        }
        std::copy(replacement, replacement + count, runs.begin() + static_cast<std::ptrdiff_t>(at));
    }

    // Blocks and their runs come by the ten thousand at start-up: their memory comes from blocks
    // of the record's own, is reused as runs move, and goes back all at once, the map with it.
    struct Memory {
        std::pmr::monotonic_buffer_resource upstream;
        std::pmr::unsynchronized_pool_resource pool{&upstream};
        std::pmr::unordered_map<std::uint64_t, Runs> blocks{&pool};
    };
    std::unique_ptr<Memory> memory_ = std::make_unique<Memory>();
};

} // namespace hxza::fixes
