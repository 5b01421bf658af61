#pragma once
// Who last wrote each byte of the host image, as runs of host offsets: the one bookkeeping behind
// the loader's warnings about writes over another writer's bytes and hxza-patchcheck's.

#include <fmt/format.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace hxza::fixes {

// [first, end) as people read host offsets: "0x19AA72", or the first and the last byte,
// "0x19AA72-0x19AA73".
inline std::string rangeText(std::uint64_t first, std::uint64_t end) {
    return end - first == 1 ? fmt::format("0x{:X}", first) : fmt::format("0x{:X}-0x{:X}", first, end - 1);
}

template <class Owner>
class WrittenRanges {
public:
    // [first, end) now holds what `owner` wrote. For every part of it that an earlier write held,
    // in offset order, `overwritten(from, to, earlierOwner)` is called before the part changes hands.
    template <class Overwritten>
    void write(std::uint64_t first, std::uint64_t end, const Owner& owner, Overwritten&& overwritten) {
        if (first >= end) {
            return;
        }
        auto it = held_.upper_bound(first);
        if (it != held_.begin() && std::prev(it)->second.end > first) {
            --it;
        }
        // What an earlier write keeps on either side of the new one.
        std::vector<std::pair<std::uint64_t, Held>> kept;
        while (it != held_.end() && it->first < end) {
            const std::uint64_t begin = it->first;
            const Held& earlier = it->second;
            overwritten(std::max(begin, first), std::min(earlier.end, end), earlier.owner);
            if (begin < first) {
                kept.emplace_back(begin, Held{first, earlier.owner});
            }
            if (earlier.end > end) {
                kept.emplace_back(end, Held{earlier.end, earlier.owner});
            }
            it = held_.erase(it);
        }
        it = held_.emplace_hint(it, first, Held{end, owner});
        for (auto& [begin, part] : kept) {
            held_.emplace(begin, std::move(part));
        }
    }

    // Every run in offset order: visit(first, end, owner).
    template <class Visit>
    void forEach(Visit&& visit) const {
        for (const auto& [first, run] : held_) {
            visit(first, run.end, run.owner);
        }
    }

    void clear() { held_.clear(); }

private:
    struct Held {
        std::uint64_t end;
        Owner owner;
    };
    std::map<std::uint64_t, Held> held_; // by first offset; no two share a byte
};

} // namespace hxza::fixes
