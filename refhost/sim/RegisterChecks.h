#pragma once
// What compiled host code does around calls, and a loader built by another compiler must live
// with (Microsoft x64 convention):
// - host code that calls a site the loader redirects keeps values in the callee-saved registers
//   (rbx, rbp, rsi, rdi, r12 to r15, xmm6 to xmm15) across the call and uses them afterwards;
// - a host routine with a narrow result (an 8-bit bool, a 32-bit integer) leaves whatever it
//   had in the rest of rax.
// The reference host's own compiler may do neither at a given call, so both are forced, with
// small machine-code thunks: the host calls each checked site through a thunk that loads
// patterns into the callee-saved registers, calls, and records any of them changed when the call
// returns; a narrow-result routine returns through a thunk that keeps the low 8 or 32 bits of rax
// and fills the rest with a pattern. The image applies both (image::routine, image::plantJump).

#include "AccessorMap.h"
#include "GameMap.h"
#include "HostMap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace refhost::registerChecks {

// Host code the host calls with values live in callee-saved registers: the routines the loader
// replaces with a jump, and the archive list routine, which holds the loader's call site and the
// jump over the host's own filling. The save and load workers are not among them: they never
// return, they end their thread.
inline constexpr HostOffset calleeSavedSites[] = {
    map::frameTimeRoutine,       map::setTargetFpsRoutine,       map::vmCreatedSite,
    map::archiveRoutine,         gamemap::buildBlockRoutine,     gamemap::applyBlockRoutine,
};

// Host routines whose result is narrower than rax, by the bits that carry it.
struct NarrowResult {
    HostOffset routine;
    unsigned bits;
};
inline constexpr NarrowResult narrowResults[] = {
    {map::useTargetDeltaRoutine, 8},  // bool
    {map::vfsReadFileRoutine, 8},     // bool
    {map::getTargetFpsRoutine, 32},   // int32
    {map::getSaveDirPathRoutine, 32}, // int32
    {map::hasSpArchiveRoutine, 32},   // int32
};

// What a narrow-result routine leaves above its result.
inline constexpr std::uint64_t resultGarbage = 0xB7B6B5B4B3B2B1B0;

// The entry the host calls host code at `offset`, address `code`, through: the checking thunk of
// a callee-saved site, else the code itself.
const void* callEntry(HostOffset offset, const void* code);

// What a jump planted at `offset` leads to, for the host routine `routine`: for a narrow-result
// routine a thunk that calls it and garbles the rest of rax, else the routine itself.
const void* jumpTarget(HostOffset offset, const void* routine);

// Calls made through the checking thunk of `site` that returned.
std::size_t checkedCalls(HostOffset site);

// The callee-saved registers found changed after a checked call returned, one line each.
std::vector<std::string> problems();

} // namespace refhost::registerChecks
