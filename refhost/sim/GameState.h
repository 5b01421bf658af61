#pragma once
// The host's live game state, as the game keeps it and the save block copies it: the game
// context with every record it leads to (field blocks, host vectors of handles and records, host
// maps), the two campaigns' scan maps, the seen map and the sound list, in host memory laid out
// exactly as the host lays it out and all on the host's heap (records from its operator new,
// vector storage and map nodes from its allocator, HostHeap.h). The host routines that lead to it
// (game context, seen map, sound struct, setScanData) are planted at their host offsets.
//
// Every byte a save holds is painted with a pattern that differs per record and per position,
// so that a record restored into the wrong place, or not at all, shows up in differences().

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace refhost::game {

enum Campaign : int { ZA = 0, ZB = 1 };

struct Contents {
    std::size_t scans[2] = {10, 10}; // scan entries of ZA and ZB
    std::size_t seen = 10;           // seen records
};

// Builds a fresh state with `contents` (every other region of the save block filled to its
// slot count) and plants the host routines that lead to it. ZA is the active campaign.
void install(const Contents& contents = {});

// ---- Scans and campaigns (for script tests too) --------------------------------------------

// The scan value of `id` in the campaign's scan map, or nothing when the map lacks it.
std::optional<std::uint16_t> scanValue(int campaign, std::int32_t id);
// Creates or updates an entry, as the host's setScanData does (not recorded as a call).
void setScan(int campaign, std::int32_t id, std::uint16_t value);
// The campaign's scan map, id -> value, read from the host tree.
std::map<std::int32_t, std::uint16_t> scans(int campaign);
// The ids install() gave the campaign, in key order: entry i of `count`.
std::int32_t scanId(int campaign, std::size_t i);
std::int32_t seenId(std::size_t i);

// The campaign selector's field: 1 while ZB is active, 0 while ZA is.
void setActiveCampaign(int campaign);
int activeCampaign();

// The campaign's value vector (E+0x50), which a load appends to: `values` in new storage for
// `capacity` of them from the host's allocator, the former storage released the host's way.
void setValues(int campaign, const std::vector<std::uint32_t>& values, std::size_t capacity);
std::vector<std::uint32_t> values(int campaign);
std::size_t valueCapacity(int campaign);

// The campaign's ZorbletContext (S), as the host passes it to setScanData.
void* scanContext(int campaign);

// Calls of the host's setScanData routine since install() or clearScanCalls().
struct ScanCall {
    int campaign; // -1: a context that is neither campaign's
    std::int32_t id;
    std::uint16_t value;
};
const std::vector<ScanCall>& scanCalls();
void clearScanCalls();

// ---- Sound ---------------------------------------------------------------------------------

// The reload flag of the sound struct and the flag of each node of its list.
struct SoundFlags {
    std::uint8_t reload;
    std::vector<std::uint8_t> nodes;
    bool operator==(const SoundFlags&) const = default;
};
SoundFlags soundFlags();
void clearSoundFlags();

// ---- Whole-state checks --------------------------------------------------------------------

// Every live value a save covers, and the bytes around them it must leave alone, by name.
using Snapshot = std::map<std::string, std::vector<std::uint8_t>>;
Snapshot snapshot();

// Changes every value a save covers (keys and links stay, so records remain findable): every
// painted saved byte takes another value, every scan value changes and every third scan entry is
// removed, seen records change past their id, and the value vectors are emptied. Bytes a save
// does not cover are left alone.
void scramble();

// Names of the parts of the state that differ between two snapshots, in name order.
std::vector<std::string> differences(const Snapshot& before, const Snapshot& after);

// What the host noticed going wrong: setScanData with an unknown context, a damaged host tree,
// storage of a host vector that the loader replaced with a block that is not the host
// allocator's, or without releasing the old one the host's way.
std::vector<std::string> problems();

} // namespace refhost::game
