#pragma once
// The host's archive list: the names it searches for game data, in order.

#include "host/layout/HostOffset.h"

#include <cstddef>
#include <cstdint>

namespace hxza::host {

// Inside the host routine that builds the list: a call site the loader redirects to its own
// builder, and the host's own filling code after it, which the loader jumps over.
inline constexpr HostOffset archiveListCallSite = 0x2CF1BA;
inline constexpr HostOffset archiveListHostCode = 0x2CF1C6;
inline constexpr HostOffset archiveListContinue = 0x2CF2F1;

inline constexpr HostOffset archiveCount = 0xF20770;    // uint64: entries in use
inline constexpr HostOffset archiveNameSlots = 0xF219C0; // ArchiveNameSlot[archiveSlotCount]
inline constexpr HostOffset archiveNameTable = 0xF229C0; // char*[archiveSlotCount]: entry i -> slot i

inline constexpr std::size_t archiveSlotCount = 32;
inline constexpr std::size_t archiveNameCopySize = 127; // bytes the host copies into a slot, NUL included

struct ArchiveNameSlot {
    char name[128];
};
static_assert(sizeof(ArchiveNameSlot) == 128);
// The pointer table follows the last name slot directly.
static_assert(archiveNameSlots + archiveSlotCount * sizeof(ArchiveNameSlot) == archiveNameTable);

// int32 (): decides whether the host's "HXDBSP" archive is listed (exactly 1).
inline constexpr HostOffset hasSpArchiveRoutine = 0x57BFF0;
// (void* resourceManager, bool flag, const char* name): announces an archive override.
inline constexpr HostOffset addArchiveOverrideRoutine = 0x4FD150;

// The host's own archives, listed after the configured ones.
inline constexpr const char* hostArchivesBefore[] = {"HXDBP"};
inline constexpr const char* hostSpArchive = "HXDBSP";
inline constexpr const char* hostArchivesAfter[] = {"HXDBS", "HXDBA", "HXDB"};

// HDC of the game window, for the black-screen fix.
inline constexpr HostOffset windowDeviceContext = 0xC365A8;

} // namespace hxza::host
