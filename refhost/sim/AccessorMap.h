#pragma once
// Host offsets of the routines and globals behind the loader's accessor exports, the frame-time
// step, the archive list and the game window. Like HostMap.h: the host's own numbers, written
// independently of the loader's layout headers.

#include "HostMap.h"

#include <cstddef>

namespace refhost::map {

// Contexts and globals.
inline constexpr HostOffset appContext = 0xF208A0;             // AppContext record
inline constexpr HostOffset gameSaveDataPointer = 0xF20758;    // GameSaveData*
inline constexpr HostOffset resourceManagerContext = 0xC09188; // first 8 bytes: the resource manager
inline constexpr HostOffset getGameContextRoutine = 0x1A70D0;  // GameContext* ()
inline constexpr HostOffset getTavrolenMapRoutine = 0x2CCB20;  // TavrolenMap* ()
inline constexpr HostOffset getSeenDataRoutine = 0x1A4740;     // seen-data map* ()
inline constexpr HostOffset getSoundStructRoutine = 0x2BB6D0;  // SoundStruct* ()
inline constexpr HostOffset setScanDataRoutine = 0x19AA60;     // ScanData* (ZorbletContext*, int32, uint16)
// std::string (std::string* path), the result built in storage passed as a hidden first argument.
inline constexpr HostOffset resourceDirStringRoutine = 0x5F70F0;
// 8-byte data slot: void* (*)(const char*), the graphics driver's procedure lookup.
inline constexpr HostOffset wglGetProcAddressSlot = 0x8BFC48;

// Save directory, save cipher, worker threads.
inline constexpr HostOffset getSaveDirPathRoutine = 0x2B9F00;  // int32 (char* buffer)
inline constexpr HostOffset createSaveDirRoutine = 0x2BA570;   // void ()
inline constexpr HostOffset encryptSaveFileRoutine = 0x2CFCF0; // void (void*, uint64 length, uint64 key)
inline constexpr HostOffset decryptSaveFileRoutine = 0x2CFF70; // void (void*, uint64 length, uint64 key)
inline constexpr HostOffset endThreadRoutine = 0x8344C8;       // void (int32 exit code)

// The virtual file system.
inline constexpr HostOffset vfsReadFileRoutine = 0x5F6C10;   // bool (const char*, ReadHandle*)
inline constexpr HostOffset vfsWriteFileRoutine = 0x5F6D30;  // uint64 (const char*, const void*, int32)
inline constexpr HostOffset vfsCreateFileRoutine = 0x5F6E70; // void (const char*)
inline constexpr HostOffset vfsDeleteFileRoutine = 0x5F6FA0; // void (const char*)

// Frame timing: what the frame-time step asks the host.
inline constexpr HostOffset getTimeDeltaRoutine = 0x5030D0;   // float (double* timeStamp)
inline constexpr HostOffset useTargetDeltaRoutine = 0x51C8C0; // bool ()
inline constexpr HostOffset getTargetFpsRoutine = 0x51C8B0;   // int32 ()
inline constexpr HostOffset frameResourceRoutine = 0x500EC0;  // (void* resourceManager), result unused
// 32-bit floats the loader publishes each frame: the scaled delta and half of it.
inline constexpr HostOffset scaledFrameDelta = 0xC3AA58;
inline constexpr HostOffset halfScaledFrameDelta = 0xC3AA5C;
// Host instructions that read those floats: each ends in the 32-bit displacement that a fixed
// patch rewrites (fixedPatches), so it reads what the displacement addresses.
inline constexpr HostOffset scaledDeltaDisplacement = 0x582CF1;
inline constexpr HostOffset halfDeltaDisplacements[] = {0x22A37F, 0x2290F3};
// Host data of our own that those instructions address before the loader rewrites their
// displacements: the host's scaled delta, then half of it.
inline constexpr HostOffset hostOwnFrameDeltas = spareDataBegin;

// Archive list.
inline constexpr HostOffset archiveRoutine = archiveListCallSite - 10; // entry of the list builder
inline constexpr HostOffset archiveListContinue = 0x2CF2F1;            // code after the host's filling
inline constexpr HostOffset archiveCount = 0xF20770;                   // uint64
inline constexpr HostOffset archiveNameSlots = 0xF219C0;               // char[128] per entry
inline constexpr HostOffset archiveNameTable = 0xF229C0;               // char* per entry: entry i -> slot i
inline constexpr std::size_t archiveSlotCount = 32;
inline constexpr std::size_t archiveSlotSize = 128;
inline constexpr HostOffset archiveTableEnd = archiveNameTable + archiveSlotCount * 8;
inline constexpr HostOffset hasSpArchiveRoutine = 0x57BFF0;       // int32 ()
inline constexpr HostOffset addArchiveOverrideRoutine = 0x4FD150; // (void* resourceManager, bool, const char*)

// The game window: the HDC its drawing child keeps.
inline constexpr HostOffset windowDeviceContext = 0xC365A8;

static_assert(allIn(Access::Code, {getGameContextRoutine, getTavrolenMapRoutine, getSeenDataRoutine,
                                   getSoundStructRoutine, setScanDataRoutine, resourceDirStringRoutine,
                                   getSaveDirPathRoutine, createSaveDirRoutine, encryptSaveFileRoutine,
                                   decryptSaveFileRoutine, endThreadRoutine, vfsReadFileRoutine, vfsWriteFileRoutine,
                                   vfsCreateFileRoutine, vfsDeleteFileRoutine, getTimeDeltaRoutine,
                                   useTargetDeltaRoutine, getTargetFpsRoutine, frameResourceRoutine,
                                   scaledDeltaDisplacement, halfDeltaDisplacements[0], halfDeltaDisplacements[1],
                                   archiveRoutine, archiveListContinue, hasSpArchiveRoutine,
                                   addArchiveOverrideRoutine}));
static_assert(accessOf(wglGetProcAddressSlot) == Access::ReadOnlyData);
static_assert(allIn(Access::Data, {appContext, gameSaveDataPointer, resourceManagerContext, scaledFrameDelta,
                                   halfScaledFrameDelta, hostOwnFrameDeltas, archiveCount, archiveNameSlots,
                                   archiveNameTable, archiveTableEnd, windowDeviceContext}));

} // namespace refhost::map
