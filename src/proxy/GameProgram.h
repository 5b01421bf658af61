#pragma once
// The game's executable as the proxy sees it: a one-shot detour of its entry point, the first
// code of the game that runs once every DLL it imports is initialised and the loader lock is
// released.

#include <windows.h>

namespace hxza::proxy {

// The process entry point as Windows calls it: the thread's parameter in, the exit code out.
using EntryPoint = DWORD(WINAPI*)(void* parameter);

// Makes the executable's entry point jump to `detour` instead. Returns false, with the reason in
// GetLastError, if its code cannot be written.
bool detourEntryPoint(EntryPoint detour);

// Puts the entry point's own code back and returns it, for the detour to call on; null, with the
// reason in GetLastError, if the code cannot be written.
EntryPoint restoreEntryPoint();

} // namespace hxza::proxy
