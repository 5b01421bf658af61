#pragma once
// Every place in the host image the loader writes at start-up, before patch files are applied: a
// patch file line that touches one of them undoes or breaks what the loader put there.

#include "host/layout/ArchiveList.h"
#include "host/layout/FrameTiming.h"
#include "host/layout/HostOffset.h"
#include "host/layout/SaveFiles.h"
#include "host/layout/Squirrel.h"
#include "host/layout/Startup.h"

#include <array>
#include <cstdint>

namespace hxza::host {

// The bytes redirectCall and redirectJump plant: mov rax, imm64; call/jmp rax.
inline constexpr std::uint64_t redirectionStubSize = 12;

struct StartupWrite {
    HostOffset offset;
    std::uint64_t size;
    const char* what; // for people: which of the loader's patches or hooks lives there
};

inline constexpr std::array<StartupWrite, 16> startupWrites{{
    {startupFunctionSlot, 8, "start-up hand-off to the loader"},
    {vsyncSwitch, 1, "VSync switch (when Patches.DisableVSync is on)"},
    {targetFrameRate, 4, "target frame rate (Patches.FPSLimit)"},
    {fixedFramePatches[0].offset, fixedFramePatches[0].size, "frame-timing patch"},
    {fixedFramePatches[1].offset, fixedFramePatches[1].size, "frame-timing patch (scaled frame delta)"},
    {fixedFramePatches[2].offset, fixedFramePatches[2].size, "frame-timing patch (half frame delta)"},
    {fixedFramePatches[3].offset, fixedFramePatches[3].size, "frame-timing patch (half frame delta)"},
    {frameTimeRoutine, redirectionStubSize, "jump to frameTimeHook"},
    {setTargetFPSRoutine, redirectionStubSize, "jump to setTargetFPSHook"},
    {squirrel::vmCreatedSite, redirectionStubSize, "jump to the script function installer"},
    {archiveListCallSite, redirectionStubSize, "call to initArchiveList"},
    {archiveListHostCode, redirectionStubSize, "jump over the host's archive list filling"},
    {buildSaveBlockRoutine, redirectionStubSize, "jump to the save-block build hook"},
    {saveWorkerRoutine, redirectionStubSize, "jump to saveSlotThread"},
    {applySaveBlockRoutine, redirectionStubSize, "jump to the save-block apply hook"},
    {loadWorkerRoutine, redirectionStubSize, "jump to loadSlotThread"},
}};

// Whether a run of the loader made `write`: all but the VSync switch are made at every start.
constexpr bool madeAtStartup(const StartupWrite& write, bool vsyncSwitched) {
    return write.offset != vsyncSwitch || vsyncSwitched;
}

// No two of the loader's own writes share a byte.
constexpr bool startupWritesAreDisjoint() {
    for (const StartupWrite& a : startupWrites) {
        for (const StartupWrite& b : startupWrites) {
            if (&a != &b && a.offset < b.offset + b.size && b.offset < a.offset + a.size) {
                return false;
            }
        }
    }
    return true;
}
static_assert(startupWritesAreDisjoint());

} // namespace hxza::host
