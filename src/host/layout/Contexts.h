#pragma once
// Host routines and globals that lead to the host's context records.

#include "host/layout/HostOffset.h"

namespace hxza::host {

inline constexpr HostOffset appContext = 0xF208A0;           // AppContext global (address returned)
inline constexpr HostOffset getGameContextRoutine = 0x1A70D0;
inline constexpr HostOffset getTavrolenMapRoutine = 0x2CCB20;
inline constexpr HostOffset getSeenDataRoutine = 0x1A4740;
inline constexpr HostOffset getSoundStructRoutine = 0x2BB6D0;
inline constexpr HostOffset setScanDataRoutine = 0x19AA60;   // ScanData* (ZorbletContext*, int32, uint16)

// void* (*)(const char*): the host's pointer to the graphics driver's wglGetProcAddress.
inline constexpr HostOffset wglGetProcAddressPointer = 0x8BFC48;

} // namespace hxza::host
