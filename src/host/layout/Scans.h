#pragma once
// The host's scan records, kept per id for each of its two campaigns, as reached from the game
// context.

#include "host/layout/Containers.h"

#include <cstddef>
#include <cstdint>

namespace hxza::host {

struct ScanData {
    std::uint8_t unknown00[2];  // 0x00
    std::uint16_t value;        // 0x02: the scan value, 0 to 200
};
static_assert(offsetof(ScanData, value) == 0x02);

struct ScanTable {
    std::uint8_t unknown00[8];              // 0x00
    Tree<std::int32_t, ScanData*> scans;    // 0x08: scan id -> record
};
static_assert(offsetof(ScanTable, scans) == 0x08);

struct CampaignSelector {
    std::uint8_t unknown00[8];  // 0x00
    std::int32_t secondActive;  // 0x08: 1 while the second campaign is active
};
static_assert(offsetof(CampaignSelector, secondActive) == 0x08);

struct GameContextLayout {
    std::uint8_t unknown00[0x10];
    ScanTable* firstCampaignScans;   // 0x10
    std::uint8_t unknown18[0x48];
    ScanTable* secondCampaignScans;  // 0x60
    std::uint8_t unknown68[0x28];
    CampaignSelector* campaign;      // 0x90
};
static_assert(offsetof(GameContextLayout, firstCampaignScans) == 0x10);
static_assert(offsetof(GameContextLayout, secondCampaignScans) == 0x60);
static_assert(offsetof(GameContextLayout, campaign) == 0x90);

} // namespace hxza::host
