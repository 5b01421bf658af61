#pragma once
// Host frame timing: the target frame rate, the published frame deltas and the byte patches that
// make the host read those deltas.

#include "host/layout/HostOffset.h"

#include <array>
#include <cstdint>

namespace hxza::host {

// Signed 32-bit: the frame rate the host aims for.
inline constexpr HostOffset targetFrameRate = 0xBF5F4C;
// 32-bit floats written on every frame: the scaled delta and half of it.
inline constexpr HostOffset scaledFrameDelta = 0xC3AA58;
inline constexpr HostOffset halfScaledFrameDelta = 0xC3AA5C;

// One byte that switches vertical synchronisation off when set to 0x00.
inline constexpr HostOffset vsyncSwitch = 0x2786EB;

struct FixedPatch {
    HostOffset offset;
    std::uint8_t bytes[4];
    std::uint8_t size;
};

// Written at every start, in this order. The three 4-byte values are rel32 displacements,
// little-endian, from the end of the displacement to the delta they address, e.g.
// 0x582CF1 + 4 + 0x006B7D63 = 0xC3AA58.
inline constexpr std::array<FixedPatch, 4> fixedFramePatches{{
    {0x2D0233, {0xB9}, 1},
    {0x582CF1, {0x63, 0x7D, 0x6B, 0x00}, 4}, // -> scaledFrameDelta
    {0x22A37F, {0xD9, 0x06, 0xA1, 0x00}, 4}, // -> halfScaledFrameDelta
    {0x2290F3, {0x65, 0x19, 0xA1, 0x00}, 4}, // -> halfScaledFrameDelta
}};

constexpr HostOffset rel32Target(const FixedPatch& p) {
    const auto disp = std::uint32_t(p.bytes[0]) | std::uint32_t(p.bytes[1]) << 8 |
                      std::uint32_t(p.bytes[2]) << 16 | std::uint32_t(p.bytes[3]) << 24;
    return p.offset + 4 + disp;
}
static_assert(rel32Target(fixedFramePatches[1]) == scaledFrameDelta);
static_assert(rel32Target(fixedFramePatches[2]) == halfScaledFrameDelta);
static_assert(rel32Target(fixedFramePatches[3]) == halfScaledFrameDelta);

} // namespace hxza::host
