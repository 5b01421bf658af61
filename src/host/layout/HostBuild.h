#pragma once
// What a program must be for the loader to write into it: every place of the host build that the
// loader writes, calls or reads, with what the build keeps there. These facts, and no guessed size,
// time stamp or checksum, tell the build the loader was made for from any other program: a
// launcher beside the game, or an update of the game. The loader and HXZAProxy.dll check them
// before the first byte is written (src/host/BuildCheck.h).

#include "host/layout/ArchiveList.h"
#include "host/layout/Contexts.h"
#include "host/layout/FrameTiming.h"
#include "host/layout/HostOffset.h"
#include "host/layout/Resources.h"
#include "host/layout/SaveFiles.h"
#include "host/layout/Squirrel.h"
#include "host/layout/Startup.h"
#include "host/layout/StartupWrites.h"

#include <cstddef>
#include <cstdint>

namespace hxza::host {

// What the loader does at a place, and so what the build holds there.
enum class HostUse : std::uint8_t {
    StartupSlot,   // the start-up function pointer: holds a pointer into the program's code
    CodeWritten,   // host code the loader rewrites: executable
    RoutineCalled, // host code the loader calls or jumps to: executable
    DataWritten,   // a global the loader writes directly, without opening its page: writable
    DataRead,      // a global or pointer slot the loader reads: inside the image
};

struct HostPlace {
    HostOffset offset;
    std::uint64_t size;
    HostUse use;
    const char* what; // for people, in the refusal message
};

namespace build {

// The extent of each use: a routine is checked at its entry, a site over the bytes written there.
inline constexpr std::uint64_t entry = 1;
inline constexpr std::uint64_t pointer = 8;

#define HXZA_SQUIRREL_ROUTINE_PLACE(name, offset, Result, Params, Args) \
    HostPlace{offset, entry, HostUse::RoutineCalled, #name " routine"},

inline constexpr HostPlace places[] = {
    {startupFunctionSlot, sizeof(StartupFunction), HostUse::StartupSlot, "start-up function pointer"},

    // Code the loader rewrites at start-up.
    {vsyncSwitch, 1, HostUse::CodeWritten, "VSync switch"},
    {fixedFramePatches[0].offset, fixedFramePatches[0].size, HostUse::CodeWritten, "frame-timing patch"},
    {fixedFramePatches[1].offset, fixedFramePatches[1].size, HostUse::CodeWritten, "frame-timing patch"},
    {fixedFramePatches[2].offset, fixedFramePatches[2].size, HostUse::CodeWritten, "frame-timing patch"},
    {fixedFramePatches[3].offset, fixedFramePatches[3].size, HostUse::CodeWritten, "frame-timing patch"},
    {frameTimeRoutine, redirectionStubSize, HostUse::CodeWritten, "frame-time routine"},
    {setTargetFPSRoutine, redirectionStubSize, HostUse::CodeWritten, "frame-rate routine"},
    {squirrel::vmCreatedSite, redirectionStubSize, HostUse::CodeWritten, "script VM creation site"},
    {archiveListCallSite, redirectionStubSize, HostUse::CodeWritten, "archive list call site"},
    {archiveListHostCode, redirectionStubSize, HostUse::CodeWritten, "archive list filling"},
    {buildSaveBlockRoutine, redirectionStubSize, HostUse::CodeWritten, "save-block build routine"},
    {saveWorkerRoutine, redirectionStubSize, HostUse::CodeWritten, "save worker"},
    {applySaveBlockRoutine, redirectionStubSize, HostUse::CodeWritten, "save-block apply routine"},
    {loadWorkerRoutine, redirectionStubSize, HostUse::CodeWritten, "load worker"},

    // Host routines the loader calls, or jumps to.
    {archiveListContinue, entry, HostUse::RoutineCalled, "code after the archive list filling"},
    {hasSpArchiveRoutine, entry, HostUse::RoutineCalled, "hasSpArchive routine"},
    {addArchiveOverrideRoutine, entry, HostUse::RoutineCalled, "addArchiveOverride routine"},
    {getGameContextRoutine, entry, HostUse::RoutineCalled, "getGameContext routine"},
    {getTavrolenMapRoutine, entry, HostUse::RoutineCalled, "getTavrolenMap routine"},
    {getSeenDataRoutine, entry, HostUse::RoutineCalled, "getSeenData routine"},
    {getSoundStructRoutine, entry, HostUse::RoutineCalled, "getSoundStruct routine"},
    {setScanDataRoutine, entry, HostUse::RoutineCalled, "setScanData routine"},
    {getTimeDeltaRoutine, entry, HostUse::RoutineCalled, "getTimeDelta routine"},
    {useTargetDeltaRoutine, entry, HostUse::RoutineCalled, "useTargetDelta routine"},
    {getTargetFPSRoutine, entry, HostUse::RoutineCalled, "getTargetFPS routine"},
    {frameResourceRoutine, entry, HostUse::RoutineCalled, "frame resource routine"},
    {getResourceDirRoutine, entry, HostUse::RoutineCalled, "getResourceDir routine"},
    {getResourceDirStringRoutine, entry, HostUse::RoutineCalled, "getResourceDir routine (string form)"},
    {getSaveDirPathRoutine, entry, HostUse::RoutineCalled, "getSaveDirPath routine"},
    {createSaveDirRoutine, entry, HostUse::RoutineCalled, "createSaveDir routine"},
    {encryptSaveFileRoutine, entry, HostUse::RoutineCalled, "encryptSaveFile routine"},
    {decryptSaveFileRoutine, entry, HostUse::RoutineCalled, "decryptSaveFile routine"},
    {endThreadRoutine, entry, HostUse::RoutineCalled, "endThread routine"},
    {vfsCreateFileRoutine, entry, HostUse::RoutineCalled, "createFile routine"},
    {vfsDeleteFileRoutine, entry, HostUse::RoutineCalled, "deleteFile routine"},
    {vfsReadFileRoutine, entry, HostUse::RoutineCalled, "readFile routine"},
    {vfsWriteFileRoutine, entry, HostUse::RoutineCalled, "writeFile routine"},
    {squirrel::foreachStepRoutine, entry, HostUse::RoutineCalled, "script foreach routine"},
    HXZA_HOST_SQUIRREL_FUNCTIONS(HXZA_SQUIRREL_ROUTINE_PLACE)

    // Globals the loader writes as they are.
    {targetFrameRate, sizeof(std::int32_t), HostUse::DataWritten, "target frame rate"},
    {scaledFrameDelta, sizeof(float), HostUse::DataWritten, "scaled frame delta"},
    {halfScaledFrameDelta, sizeof(float), HostUse::DataWritten, "half frame delta"},
    {archiveCount, sizeof(std::uint64_t), HostUse::DataWritten, "archive count"},
    {archiveNameSlots, archiveSlotCount * sizeof(ArchiveNameSlot), HostUse::DataWritten, "archive name buffer"},
    {archiveNameTable, archiveSlotCount * pointer, HostUse::DataWritten, "archive name table"},

    // Globals and pointer slots the loader reads.
    {appContext, entry, HostUse::DataRead, "AppContext"},
    {gameSaveDataPointer, pointer, HostUse::DataRead, "GameSaveData pointer"},
    {resourceManagerContext, sizeof(ResourceManagerContextLayout), HostUse::DataRead, "ResourceManagerContext"},
    {windowDeviceContext, pointer, HostUse::DataRead, "window device context"},
    {wglGetProcAddressPointer, pointer, HostUse::DataRead, "wglGetProcAddress pointer"},
};

#undef HXZA_SQUIRREL_ROUTINE_PLACE

// The host offset one past the last byte the loader uses: an image that ends before it belongs
// to another program.
constexpr HostOffset usedEnd() {
    HostOffset end = 0;
    for (const HostPlace& place : places) {
        end = place.offset + place.size > end ? place.offset + place.size : end;
    }
    return end;
}

// Every place the loader writes at start-up is among the places checked, as the use it is.
constexpr bool coversStartupWrites() {
    for (const StartupWrite& write : startupWrites) {
        bool found = false;
        for (const HostPlace& place : places) {
            found = found || (place.offset == write.offset && place.size == write.size &&
                              place.use != HostUse::RoutineCalled && place.use != HostUse::DataRead);
        }
        if (!found) {
            return false;
        }
    }
    return true;
}
static_assert(coversStartupWrites(), "a start-up write the build check does not cover");

} // namespace build
} // namespace hxza::host
