#pragma once
// The host's save block: the fixed image of the game state that the host keeps in each save
// slot's data file, and where each part of it lives in the live state. The loader builds and
// applies it itself, byte for byte in the host's layout. Regions are described once, as data;
// the code that walks them is in src/cosave/SaveBlock.cpp.

#include "host/layout/Scans.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace hxza::host::saveblock {

inline constexpr std::size_t blockSize = 843'568;
inline constexpr std::uint32_t blockVersion = 19;

// ---- Live records ----------------------------------------------------------------------------

// A handle: 24 bytes in the live state, pointing at a 564-byte body.
struct Handle {
    std::uint8_t flag;         // 0x00
    std::uint8_t unknown01[3]; // 0x01
    std::uint32_t fields[3];   // 0x04, 0x08, 0x0C
    std::uint8_t* body;        // 0x10: 564 bytes, never re-pointed by the loader
};
static_assert(sizeof(Handle) == 24);
static_assert(offsetof(Handle, fields) == 0x04);
static_assert(offsetof(Handle, body) == 0x10);
inline constexpr std::size_t handleBodySize = 564;

// Handle forms in the block: A keeps two of the 32-bit fields, B all three.
inline constexpr std::size_t formASize = 576;
inline constexpr std::size_t formBSize = 580;
static_assert(formASize == 12 + handleBodySize && formBSize == 16 + handleBodySize);

// The block's vectors and maps are the host's (Containers.h).
template <class T>
using Vector = HostVector<T>;

// A map whose values point at records that begin with their 32-bit key.
using RecordTree = Tree<std::int32_t, std::uint8_t*>;
static_assert(sizeof(RecordTree) == 16);

// Pointers at these offsets of the game context lead to the records the block copies.
inline constexpr std::size_t contextWorld = 0x08;
inline constexpr std::size_t contextRecord28 = 0x28;
inline constexpr std::size_t contextRecord48 = 0x48;
inline constexpr std::size_t contextRecord50 = 0x50;
inline constexpr std::size_t contextRecord58 = 0x58;

// Per campaign: the record pointers S, A, B, C, D, E, first for ZA, then for ZB. S is the
// campaign's ZorbletContext, which holds the scan map.
enum CampaignRecord : std::size_t { S, A, B, C, D, E, campaignRecordCount };
inline constexpr std::size_t campaignRecordOffsets[2][campaignRecordCount] = {
    {0x10, 0x18, 0x20, 0x30, 0x38, 0x40},
    {0x60, 0x68, 0x70, 0x78, 0x80, 0x88},
};

// SoundStruct: a flag set after a load, and a circular list whose nodes are flagged too.
inline constexpr std::size_t soundReloadFlag = 0x138;
inline constexpr std::size_t soundListSentinel = 0x28;
inline constexpr std::size_t soundNodeFlag = 0x4C;

// ---- Block layout ----------------------------------------------------------------------------

enum class RegionKind {
    FieldBlock,     // raw bytes of the record at `field`
    ScanMap,        // map at `field`: first `slotSize` bytes of each ScanData, in key order
    SeenMap,        // the seen map: first `slotSize` bytes of each SeenData, in key order
    RecordMap,      // map at `field`: first `slotSize` bytes of each record, in key order
    HandlesA,       // vector at `field` of handle pointers, in form A
    HandlesB,       // vector at `field` of handle pointers, in form B
    Records,        // vector at `field` of record pointers: first `slotSize` bytes of each
    Values,         // vector at `field` of 32-bit values
    Reserved,       // zero
};

struct Region {
    std::size_t blockOffset; // from the start of the block or of the campaign region
    std::size_t slots;
    std::size_t slotSize;
    RegionKind kind;
    std::size_t record;      // which record: a game context offset, or a CampaignRecord
    std::size_t field;       // offset of the data within that record
    constexpr std::size_t end() const { return blockOffset + slots * slotSize; }
};

inline constexpr std::size_t versionOffset = 0x0;
inline constexpr std::size_t seenSlotOffset = 0x9CC;

// The top of the block, after the 4-byte version; `record` is a game context offset.
inline constexpr std::array<Region, 6> topRegions{{
    {0x4, 1, 2504, RegionKind::FieldBlock, contextWorld, 0x08},
    {seenSlotOffset, 400, 8, RegionKind::SeenMap, 0, 0},
    {0x164C, 1, 400, RegionKind::FieldBlock, contextRecord28, 0x08},
    {0x17DC, 1, 132, RegionKind::FieldBlock, contextRecord48, 0x08},
    {0x1860, 1, 380, RegionKind::FieldBlock, contextRecord50, 0x08},
    {0x19DC, 1, 172, RegionKind::FieldBlock, contextRecord58, 0x08},
}};

// Six sub-records of the record at contextRecord58, each saved as one 6380-byte entry.
inline constexpr std::size_t subRecordOffset = 0x1A88;
inline constexpr std::size_t subRecordCount = 6;
inline constexpr std::size_t subRecordEntrySize = 6380;
inline constexpr std::size_t subRecordSource = 0xB8; // in the live record
inline constexpr std::size_t subRecordSourceSize = 312;
struct SubRecordEntry {
    std::uint8_t flag;              // 0: from sub-record +0
    std::uint8_t data[40];          // 1: from sub-record +1
    std::uint8_t zero[3];           // 41
    std::uint8_t mainHandle[576];   // 44: form A of the handle embedded at sub-record +0x30
    std::uint8_t handles[10][576];  // 620: form A of the handles embedded at +0x48 + 24 j
};
static_assert(sizeof(SubRecordEntry) == subRecordEntrySize);
static_assert(offsetof(SubRecordEntry, mainHandle) == 44);
static_assert(offsetof(SubRecordEntry, handles) == 620);
inline constexpr std::size_t subRecordMainHandle = 0x30;
inline constexpr std::size_t subRecordHandles = 0x48;
static_assert(subRecordHandles + 10 * sizeof(Handle) == subRecordSourceSize);

inline constexpr std::size_t campaignRegionOffsets[2] = {0xB010, 0x6C7A0};
inline constexpr std::size_t campaignRegionSize = 399'248;

// A campaign region; `record` is a CampaignRecord.
inline constexpr std::array<Region, 28> campaignRegions{{
    {0x0, 400, 4, RegionKind::ScanMap, S, 0x08},
    {0x640, 300, formASize, RegionKind::HandlesA, S, 0x20},
    {0x2A940, 1, 4, RegionKind::FieldBlock, S, 0x18},
    {0x2A944 + 5800 * 0, 10, formBSize, RegionKind::HandlesB, S, 0x38 + 24 * 0},
    {0x2A944 + 5800 * 1, 10, formBSize, RegionKind::HandlesB, S, 0x38 + 24 * 1},
    {0x2A944 + 5800 * 2, 10, formBSize, RegionKind::HandlesB, S, 0x38 + 24 * 2},
    {0x2A944 + 5800 * 3, 10, formBSize, RegionKind::HandlesB, S, 0x38 + 24 * 3},
    {0x2A944 + 5800 * 4, 10, formBSize, RegionKind::HandlesB, S, 0x38 + 24 * 4},
    {0x31A8C, 11, formASize, RegionKind::HandlesA, S, 0xB0},
    {0x3334C, 2, formASize, RegionKind::HandlesA, S, 0xC8},
    {0x337CC, 1, 852, RegionKind::FieldBlock, A, 0x0C},
    {0x33B20, 2000, 24, RegionKind::Records, B, 0x08},
    {0x3F6A0, 100, 24, RegionKind::Records, B, 0x20},
    {0x40000, 100, 24, RegionKind::Records, B, 0x38},
    {0x40960, 1, 16, RegionKind::Reserved, 0, 0},
    {0x40970, 1, 720, RegionKind::FieldBlock, C, 0x08},
    {0x40C40, 30, 12, RegionKind::Records, C, 0x2D8},
    {0x40DA8, 1, 8, RegionKind::Reserved, 0, 0},
    {0x40DB0, 350, 24, RegionKind::RecordMap, D, 0x08},
    {0x42E80, 350, 8, RegionKind::RecordMap, D, 0x18},
    {0x43970, 350, 8, RegionKind::RecordMap, D, 0x28},
    {0x44460, 1, 64, RegionKind::FieldBlock, D, 0x38},
    {0x444A0, 30, 760, RegionKind::Records, E, 0x08},
    {0x49DB0, 30, 760, RegionKind::Records, E, 0x20},
    {0x4F6C0, 30, 760, RegionKind::Records, E, 0x38},
    {0x54FD0, 90, 4, RegionKind::Values, E, 0x50},
    {0x55138, 90, 564, RegionKind::Records, E, 0x68},
    {0x61780, 1, 16, RegionKind::Reserved, 0, 0},
}};

// The regions tile the block exactly: each starts where the one before it ends.
template <std::size_t N>
constexpr bool tiles(const std::array<Region, N>& regions, std::size_t start, std::size_t end) {
    for (const Region& region : regions) {
        if (region.blockOffset != start) {
            return false;
        }
        start = region.end();
    }
    return start == end;
}
static_assert(tiles(topRegions, 0x4, subRecordOffset));
static_assert(subRecordOffset + subRecordCount * subRecordEntrySize == campaignRegionOffsets[0]);
static_assert(tiles(campaignRegions, 0, campaignRegionSize));
static_assert(campaignRegionOffsets[0] + campaignRegionSize == campaignRegionOffsets[1]);
static_assert(campaignRegionOffsets[1] + campaignRegionSize == blockSize);

} // namespace hxza::host::saveblock
