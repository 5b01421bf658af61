#pragma once
// The host's save block, built from and applied to the live game state, and the scan and seen
// cosave sections that carry what the block has no room for.

#include "cosave/SectionPayloads.h"
#include "host/layout/SaveBlock.h"

#include <HXZAModLoader/HostAccessors.h>
#include <HXZAModLoader/Patching.h>

#include <cstdint>

namespace hxza::cosave {

// The host's live state as the save block sees it. The loader fills it from the host accessors;
// tests and fuzzers hand it fake memory.
struct HostGameState {
    std::uint8_t* gameContext;
    host::Tree<std::int32_t, std::uint8_t*>* seenMap;
    std::uint8_t* soundStruct;
    ScanData* (*setScanData)(ZorbletContext* context, std::int32_t id, std::uint16_t value);
};

// The host's live state, fetched anew through the host accessors (defined with the save hooks).
HostGameState liveHostState();

// Fills all of `block` (host::saveblock::blockSize bytes). Allocates nothing.
void buildSaveBlock(const HostGameState& state, std::uint8_t* block);
void buildCampaignBlock(const HostGameState& state, std::uint8_t* region, Campaign campaign);

// Copies a loaded block back into the live state; never writes past a live vector's end.
void applySaveBlock(const HostGameState& state, const std::uint8_t* block);
void applyCampaignBlock(const HostGameState& state, const std::uint8_t* region, Campaign campaign);

// The "scanDataZA"/"scanDataZB" and "seenData" sections: every entry, not only the block's 400.
ByteVector writeScanSection(const HostGameState& state, Campaign campaign);
void readScanSection(const HostGameState& state, Campaign campaign, const ByteVector& payload);
ByteVector writeSeenSection(const HostGameState& state);
void readSeenSection(const HostGameState& state, const ByteVector& payload);

} // namespace hxza::cosave
