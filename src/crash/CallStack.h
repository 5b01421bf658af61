#pragma once
// The platform-free parts of walking a crashed thread's stack: finding a code address in a
// module's table of unwind entries, and telling whether a value on the stack is likely a return
// address (the bytes before it end in a call instruction).

#include <cstddef>
#include <cstdint>
#include <span>

namespace hxza::crash {

// One entry of a module's exception directory (.pdata): the function [begin, end) and its unwind
// information, all as offsets from the module's base. The layout of the PE format.
struct UnwindEntry {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint32_t unwindInfo;
};
static_assert(sizeof(UnwindEntry) == 12);

// The entry whose function holds `offset`, or null. `entries` is sorted by begin, as the PE
// format requires.
const UnwindEntry* findUnwindEntry(std::span<const UnwindEntry> entries, std::uint32_t offset) noexcept;

// The longest call instruction (with prefixes) searched for before a return address.
inline constexpr std::size_t longestCall = 8;

// The length of the call the bytes right before a return address end in: E8 rel32, or FF /2 with
// any register or memory operand, with or without a REX prefix; 0 when they end in none. `before`
// holds the bytes up to the return address (its last element is the byte just before it), at
// most longestCall of them.
std::size_t callLengthBefore(std::span<const std::uint8_t> before) noexcept;

inline bool followsCall(std::span<const std::uint8_t> before) noexcept {
    return callLengthBefore(before) != 0;
}

} // namespace hxza::crash
