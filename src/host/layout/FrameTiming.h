#pragma once
// Host frame timing: routines and globals around the per-frame time step, the target frame rate,
// and the byte patches that make the host read the loader's frame deltas.

#include "host/layout/HostOffset.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace hxza::host {

// Host routines the loader replaces with a jump at their entry.
inline constexpr HostOffset frameTimeRoutine = 0x52B6D0;      // bool (FrameTimer*)
inline constexpr HostOffset setTargetFPSRoutine = 0x27B150;   // void (int32 fps)

// Host routines the loader calls.
inline constexpr HostOffset getTimeDeltaRoutine = 0x5030D0;   // float (double* timeStamp)
inline constexpr HostOffset useTargetDeltaRoutine = 0x51C8C0; // bool ()
inline constexpr HostOffset getTargetFPSRoutine = 0x51C8B0;   // int32 ()
inline constexpr HostOffset frameResourceRoutine = 0x500EC0;  // (void* resourceManager), result unused

// Signed 32-bit: the frame rate the host aims for.
inline constexpr HostOffset targetFrameRate = 0xBF5F4C;
// 32-bit floats written on every frame: the scaled delta and half of it.
inline constexpr HostOffset scaledFrameDelta = 0xC3AA58;
inline constexpr HostOffset halfScaledFrameDelta = 0xC3AA5C;

// The host record handed to the frame-time routine; only these fields are known.
struct FrameTimer {
    std::uint8_t unknown00[8]; // 0x00
    double timeStamp;          // 0x08: taken by address by the host's time measurement
    float frameDelta;          // 0x10: the frame's delta, filled by the frame-time routine
};
static_assert(offsetof(FrameTimer, timeStamp) == 0x08);
static_assert(offsetof(FrameTimer, frameDelta) == 0x10);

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
