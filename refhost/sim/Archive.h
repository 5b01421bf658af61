#pragma once
// The host's archive list: the names it searches for game data, and the host routine that builds
// the list. The routine is hand-written machine code around the call site where the loader plants
// its builder: the host's own call there, the host's own filling code after it, then the code
// that returns.

#include "Events.h"

#include <cstdint>
#include <string>
#include <vector>

namespace refhost::archive {

// Every untouched byte of the name slots, the pointer table and the guard after the table.
inline constexpr std::uint8_t untouched = 0xA5;
// Bytes after the pointer table that nothing may write.
inline constexpr std::size_t guardSize = 64;
// The name the host's own filling code appends, should it ever run.
inline constexpr const char* hostFillName = "HOSTFILL";

// Writes the routine, empties the list (count 0) and fills slots, table and guard with
// `untouched`. Run after codeSites::install().
void install();

// Entries the host lists before the routine runs: the list starts with them.
void preset(const std::vector<std::string>& names);

// The host builds its list: calls the routine's entry.
void build();

// The count as the host holds it.
std::uint64_t count();
// The list as the host reads it: for each counted entry (at most the 32 slots), the name its
// table entry points at; "<entry i points elsewhere>" when it does not point at slot i.
std::vector<std::string> names();
// The 128 bytes of name slot i.
std::vector<std::uint8_t> slotBytes(std::size_t i);
// Whether the guard after the pointer table is untouched.
bool guardIntact();

// The host's own code in the routine: its call at the call site, its filling code after it, and
// the code after the filling, which every build passes through.
const CallRecord& hostCallSiteCalls();
const CallRecord& hostFillCalls();
const CallRecord& continuationCalls();

} // namespace refhost::archive
