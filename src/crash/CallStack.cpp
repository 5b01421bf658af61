#include "crash/CallStack.h"

#include "crash/InstructionLength.h"

namespace hxza::crash {
namespace {

constexpr std::uint8_t callRel32 = 0xE8;   // E8 rel32: call rel32
constexpr std::uint8_t groupFive = 0xFF;   // FF /2: call r/m64
constexpr unsigned callRegField = 2;

bool isRex(std::uint8_t byte) {
    return (byte & 0xF0) == 0x40;
}

} // namespace

const UnwindEntry* findUnwindEntry(std::span<const UnwindEntry> entries, std::uint32_t offset) noexcept {
    std::size_t low = 0;
    std::size_t high = entries.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (offset < entries[middle].begin) {
            high = middle;
        } else if (offset >= entries[middle].end) {
            low = middle + 1;
        } else {
            return &entries[middle];
        }
    }
    return nullptr;
}

std::size_t callLengthBefore(std::span<const std::uint8_t> before) noexcept {
    const std::size_t n = before.size();
    if (n >= 5 && before[n - 5] == callRel32) {
        return 5;
    }
    // FF /2: try every start from which the instruction would end exactly at the return address.
    for (std::size_t length = 2; length <= n; ++length) {
        std::span<const std::uint8_t> instruction = before.subspan(n - length);
        if (isRex(instruction[0]) && instruction.size() > 2) {
            instruction = instruction.subspan(1);
        }
        if (instruction[0] != groupFive || ((instruction[1] >> 3) & 7) != callRegField) {
            continue;
        }
        if (modRmLength(instruction.subspan(1)) == instruction.size() - 1) {
            // A REX prefix right before belongs to the call (call r11 is 41 FF D3).
            const bool rexBefore = instruction.size() == length && length < n && isRex(before[n - length - 1]);
            return rexBefore ? length + 1 : length;
        }
    }
    return 0;
}

} // namespace hxza::crash
