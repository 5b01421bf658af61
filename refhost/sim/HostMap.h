#pragma once
// Where the host build keeps the things the loader touches: every host offset the reference host
// offers, in one place. Written from the host's own numbers, independently of the loader's
// layout headers, so that a wrong offset on either side makes an end-to-end test fail.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace refhost {

// Unsigned distance from the host image base (the process's main module).
using HostOffset = std::uint64_t;

namespace map {

// The image: host offsets in [lowestOffset, imageEnd) are backed by the host image array.
inline constexpr HostOffset lowestOffset = 0x19AA60; // setScanData, the lowest routine
inline constexpr HostOffset imageEnd = 0x1029000;    // one past the last patchable byte

// Start-up: an 8-byte data slot holding the host start-up function, called once by the host.
inline constexpr HostOffset startupSlot = 0x8C09D0;

// Resources: const char* (): the host's resource directory.
inline constexpr HostOffset resourceDirRoutine = 0x4F8F60;

// Frame timing.
inline constexpr HostOffset targetFrameRate = 0xBF5F4C; // int32: frames per second aimed at
inline constexpr HostOffset vsyncSwitch = 0x2786EB;     // one byte of host code; 0x00 = no VSync

// Host code bytes the loader rewrites at every start, and what it writes there. The three
// 4-byte values are rel32 displacements to the two frame-delta floats the loader publishes.
struct FixedPatch {
    HostOffset offset;
    std::uint8_t bytes[4];
    std::size_t size;
};
inline constexpr FixedPatch fixedPatches[] = {
    {0x2D0233, {0xB9}, 1},
    {0x582CF1, {0x63, 0x7D, 0x6B, 0x00}, 4},
    {0x22A37F, {0xD9, 0x06, 0xA1, 0x00}, 4},
    {0x2290F3, {0x65, 0x19, 0xA1, 0x00}, 4},
};

// Host code sites where the loader plants its 12-byte redirections.
inline constexpr HostOffset frameTimeRoutine = 0x52B6D0;    // jump: per-frame time step
inline constexpr HostOffset setTargetFpsRoutine = 0x27B150; // jump: host picks its frame rate
inline constexpr HostOffset vmCreatedSite = 0x1FA7AE;       // jump: Squirrel VM created
inline constexpr HostOffset archiveListCallSite = 0x2CF1BA; // call: archive list built
inline constexpr HostOffset archiveListSkipSite = 0x2CF1C6; // jump: past the host's own list
inline constexpr HostOffset saveBlockBuildRoutine = 0x288990;
inline constexpr HostOffset saveSlotThreadRoutine = 0x2BAB20;
inline constexpr HostOffset saveBlockApplyRoutine = 0x289BB0;
inline constexpr HostOffset loadSlotThreadRoutine = 0x2BAE90;
inline constexpr HostOffset hookSites[] = {
    frameTimeRoutine,      setTargetFpsRoutine,   vmCreatedSite,
    archiveListCallSite,   archiveListSkipSite,   saveBlockBuildRoutine,
    saveSlotThreadRoutine, saveBlockApplyRoutine, loadSlotThreadRoutine,
};
inline constexpr std::size_t redirectionSize = 12;

// Host offsets the host build never names: the reference host hand-writes routines of its own
// here when a test needs host code that no game routine provides, and keeps data of its own after
// them.
inline constexpr HostOffset spareBegin = 0x1000000;
inline constexpr HostOffset spareDataBegin = 0x1020000;
inline constexpr HostOffset spareEnd = imageEnd;

// The host's start-up function as the start-up slot leads to it: a routine of the image's code,
// as in a real executable (the loader refuses a program whose slot leads elsewhere).
inline constexpr HostOffset startupRoutine = spareDataBegin - 0x1000;

// The image's sections, with the page protections of a real executable: code read-execute,
// read-only data read-only, data read-write. Only the loader's patching primitives (and the
// reference host's own set-up) may write code and read-only data. Each section runs from its
// offset to the next one's; the first from the start of the image, the last to its end.
enum class Access { Code, ReadOnlyData, Data };
struct Section {
    HostOffset begin;
    Access access;
};
inline constexpr Section sections[] = {
    {0, Access::Code},                  // the game's code: every routine and code site
    {0x8BF000, Access::ReadOnlyData},   // pointer slots like an import table (wglGetProcAddress)
    {0x8C0000, Access::Data},           // the game's globals, the start-up slot first among them
    {spareBegin, Access::Code},         // host code of the reference host's own
    {spareDataBegin, Access::Data},     // host data of the reference host's own
};

constexpr Access accessOf(HostOffset offset) {
    Access access = sections[0].access;
    for (const Section& section : sections) {
        if (section.begin <= offset) {
            access = section.access;
        }
    }
    return access;
}

constexpr bool allIn(Access access, std::initializer_list<HostOffset> offsets) {
    for (const HostOffset offset : offsets) {
        if (accessOf(offset) != access) {
            return false;
        }
    }
    return true;
}

static_assert(allIn(Access::Code, {lowestOffset, resourceDirRoutine, vsyncSwitch, fixedPatches[0].offset,
                                   fixedPatches[1].offset, fixedPatches[2].offset, fixedPatches[3].offset}));
static_assert(allIn(Access::Code, {frameTimeRoutine, setTargetFpsRoutine, vmCreatedSite, archiveListCallSite,
                                   archiveListSkipSite, saveBlockBuildRoutine, saveSlotThreadRoutine,
                                   saveBlockApplyRoutine, loadSlotThreadRoutine}));
static_assert(allIn(Access::Data, {startupSlot, targetFrameRate}));
static_assert(accessOf(startupRoutine) == Access::Code);

} // namespace map
} // namespace refhost
