#pragma once
// The host routines and globals behind the loader's accessor exports, as recording stubs: each
// routine notes the registers it was called with and returns a result the test chose. They stand
// for host code whose inner working the loader never relies on.
//
// install() plants them all. A fuller model of a subsystem (the save files, say) replaces its
// stubs by planting its own routines at the same offsets after install(); installSaveStubs() is
// the part such a model takes over.

#include "HostMap.h"
#include "squirrel/RegisterBits.h"

#include <cstdint>
#include <string>
#include <vector>

namespace refhost::hostRoutines {

// One call of a host routine.
struct Call {
    HostOffset routine;               // its host offset (for the wglGetProcAddress slot: the slot's)
    std::vector<std::uint64_t> args;  // its register arguments as 64-bit patterns, in order
    std::string text;                 // the zero-terminated name or path it was given, if it takes one
    std::uint64_t event;
};

// Plants every stub, forgets earlier calls, and resets results and globals: the resource manager
// context points at resourceManager(), the save-data pointer is null.
void install();
// The stubs of the save directory, save cipher, worker thread end, virtual file system, game
// context, seen data, sound struct and scan data routines, and the save-data pointer (null).
void installSaveStubs();

// Every call since install() or clearCalls(), in order.
std::vector<Call> calls();
std::vector<Call> callsTo(HostOffset routine);
void clearCalls();

// What the host routines noticed going wrong (a host string argument that breaks the host's
// layout), since the last call.
std::vector<std::string> problems();

// The capacity of the string getResourceDir's routine builds its result in, from now on: 0, as the
// host's constructor makes it, or more than its text needs, as a reserved or shortened string has.
void setResultCapacity(std::uint64_t capacity);

// The result the routine at `routine` returns from now on, as the 64-bit pattern of rax (or of
// xmm0's low 32 bits for the float routine at getTimeDeltaRoutine).
void setResult(HostOffset routine, std::uint64_t pattern);

// The host's resource manager: an object of the host's that its context global points at.
void* resourceManager();
// Stores `manager` in the first 8 bytes of the resource manager context.
void setResourceManager(void* manager);
// Stores `data` as the host's save-data pointer.
void setGameSaveData(void* data);

using refhost::bits;

} // namespace refhost::hostRoutines
