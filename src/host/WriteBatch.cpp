#include "host/WriteBatch.h"

#include <algorithm>
#include <cstring>

namespace hxza::host {

void WriteBatch::write(void* address, const void* bytes, std::size_t size) {
    if (size == 0) {
        return;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(address);
    open(begin, begin + size);
    std::memmove(address, bytes, size);
}

void WriteBatch::open(std::uintptr_t begin, std::uintptr_t end) {
    const std::uintptr_t page = pages_.pageSize();
    const std::uintptr_t first = begin & ~(page - 1);
    const std::uintptr_t last = (end + page - 1) & ~(page - 1);
    if (lastHit_ < opened_.size() && opened_[lastHit_].begin <= first && last <= opened_[lastHit_].end) {
        return;
    }
    for (std::uintptr_t at = first; at < last;) {
        // The first run that begins after `at`; the one before it may hold `at`.
        const auto next = std::upper_bound(opened_.begin(), opened_.end(), at,
                                           [](std::uintptr_t address, const Opened& run) { return address < run.begin; });
        if (next != opened_.begin() && std::prev(next)->end > at) {
            lastHit_ = static_cast<std::size_t>(std::prev(next) - opened_.begin());
            at = std::prev(next)->end;
            continue;
        }
        const std::uintptr_t gapEnd = next == opened_.end() ? last : std::min(last, next->begin);
        const std::size_t index = static_cast<std::size_t>(next - opened_.begin());
        const std::optional<MemoryPages::Run> run = pages_.query(at);
        if (!run) {
            // Not committed: the write will fail as it would have without the batch. Nothing to
            // give back, and nothing remembered, so a later write asks again.
            pages_.makeWritable(at, gapEnd - at);
            at = gapEnd;
            continue;
        }
        const std::uintptr_t stop = std::min(gapEnd, std::max(run->end, at + page));
        if (!run->writable) {
            pages_.makeWritable(at, stop - at);
        }
        remember(index, {at, stop, run->allocation, run->protection, !run->writable});
        at = stop;
    }
}

// Inserts `run` before opened_[at], merged with a neighbour that touches it and is alike, so that
// close() gives a whole run of pages its protection back in one change.
void WriteBatch::remember(std::size_t at, const Opened& run) {
    const auto alike = [&run](const Opened& other) {
        return other.allocation == run.allocation && other.protection == run.protection &&
               other.changed == run.changed;
    };
    const bool joinsBefore = at > 0 && opened_[at - 1].end == run.begin && alike(opened_[at - 1]);
    const bool joinsAfter = at < opened_.size() && opened_[at].begin == run.end && alike(opened_[at]);
    if (joinsBefore && joinsAfter) {
        opened_[at - 1].end = opened_[at].end;
        opened_.erase(opened_.begin() + static_cast<std::ptrdiff_t>(at));
        lastHit_ = at - 1;
    } else if (joinsBefore) {
        opened_[at - 1].end = run.end;
        lastHit_ = at - 1;
    } else if (joinsAfter) {
        opened_[at].begin = run.begin;
        lastHit_ = at;
    } else {
        opened_.insert(opened_.begin() + static_cast<std::ptrdiff_t>(at), run);
        lastHit_ = at;
    }
}

void WriteBatch::close() noexcept {
    for (const Opened& run : opened_) {
        if (run.changed) {
            pages_.protect(run.begin, run.end - run.begin, run.protection);
        }
    }
    opened_.clear();
    lastHit_ = 0;
}

} // namespace hxza::host
