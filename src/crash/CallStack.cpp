#include "crash/CallStack.h"

namespace hxza::crash {
namespace {

constexpr std::uint8_t callRel32 = 0xE8;   // E8 rel32: call rel32
constexpr std::uint8_t groupFive = 0xFF;   // FF /2: call r/m64
constexpr unsigned callRegField = 2;

bool isRex(std::uint8_t byte) {
    return (byte & 0xF0) == 0x40;
}

// Bytes a ModRM byte (and its SIB byte, if any) takes with their displacement, given the bytes
// that follow the ModRM byte; 0 when they are not all there.
std::size_t operandLength(std::span<const std::uint8_t> modRmOn) {
    const std::uint8_t modRm = modRmOn[0];
    const unsigned mod = modRm >> 6;
    const unsigned rm = modRm & 7;
    if (mod == 3) {
        return 1; // a register
    }
    std::size_t length = 1;
    unsigned base = rm;
    if (rm == 4) { // a SIB byte follows
        if (modRmOn.size() < 2) {
            return 0;
        }
        base = modRmOn[1] & 7;
        ++length;
    }
    if (mod == 1) {
        length += 1;
    } else if (mod == 2 || (mod == 0 && base == 5)) {
        length += 4; // disp32 (RIP-relative without SIB, or no base with SIB)
    }
    return length;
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

bool followsCall(std::span<const std::uint8_t> before) noexcept {
    const std::size_t n = before.size();
    if (n >= 5 && before[n - 5] == callRel32) {
        return true;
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
        if (operandLength(instruction.subspan(1)) == instruction.size() - 1) {
            return true;
        }
    }
    return false;
}

} // namespace hxza::crash
