#pragma once
// The payloads of the "scanDataZA"/"scanDataZB" and "seenData" sections as the loader reads them:
// which entries count and in what order. The loader's section readers and the modders' inspector
// both go through these, so they agree on every payload.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hxza::cosave {

enum Campaign : int { ZA = 0, ZB = 1 };

// Scan payload: u32 count, u32 version, then per entry u16 id, u16 value.
inline constexpr std::uint32_t scanSectionVersion = 1;
inline constexpr std::size_t scanHeaderSize = 8;
inline constexpr std::size_t scanEntrySize = 4;
// Seen payload: u64 count, then per entry the first 8 bytes of a seen record, which begin with
// its signed 32-bit id.
inline constexpr std::size_t seenHeaderSize = 8;
inline constexpr std::size_t seenEntrySize = 8;

namespace payload_detail {
template <class T>
T loadAt(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}
} // namespace payload_detail

struct ScanPayload {
    bool hasHeader = false;  // a shorter payload means nothing was stored
    std::uint32_t count = 0;
    std::uint32_t version = 0;
    // Version 0 ZA data is invalid: the loader skips it.
    bool oldZASkipped = false;
    std::size_t entries = 0; // the count, cut to the whole entries the payload holds
};

inline ScanPayload readScanPayload(Campaign campaign, const std::uint8_t* data, std::size_t size) {
    ScanPayload scan;
    if (size < scanHeaderSize) {
        return scan;
    }
    scan.hasHeader = true;
    scan.count = payload_detail::loadAt<std::uint32_t>(data);
    scan.version = payload_detail::loadAt<std::uint32_t>(data + 4);
    scan.oldZASkipped = scan.version == 0 && campaign == ZA;
    // A count larger than the payload holds stops at the payload's end.
    scan.entries = std::min<std::size_t>(scan.count, (size - scanHeaderSize) / scanEntrySize);
    return scan;
}

// Calls visit(id, value) for every entry the loader applies, in payload order: none for a skipped
// payload, and none with id 0 (an empty slot).
template <class Visit>
void forEachScanEntry(const ScanPayload& scan, const std::uint8_t* data, Visit visit) {
    if (!scan.hasHeader || scan.oldZASkipped) {
        return;
    }
    for (std::size_t i = 0; i < scan.entries; ++i) {
        const std::uint8_t* entry = data + scanHeaderSize + scanEntrySize * i;
        const auto id = payload_detail::loadAt<std::uint16_t>(entry);
        if (id != 0) {
            visit(id, payload_detail::loadAt<std::uint16_t>(entry + 2));
        }
    }
}

struct SeenPayload {
    bool hasHeader = false;  // a shorter payload means nothing was stored
    std::uint64_t count = 0;
    std::size_t entries = 0; // the count, cut to the whole entries the payload holds
};

inline SeenPayload readSeenPayload(const std::uint8_t* data, std::size_t size) {
    SeenPayload seen;
    if (size < seenHeaderSize) {
        return seen;
    }
    seen.hasHeader = true;
    seen.count = payload_detail::loadAt<std::uint64_t>(data);
    seen.entries = static_cast<std::size_t>(std::min<std::uint64_t>(seen.count, (size - seenHeaderSize) / seenEntrySize));
    return seen;
}

// Calls visit(id, entry) for every entry in payload order; `entry` is its seenEntrySize bytes.
template <class Visit>
void forEachSeenEntry(const SeenPayload& seen, const std::uint8_t* data, Visit visit) {
    for (std::size_t i = 0; i < seen.entries; ++i) {
        const std::uint8_t* entry = data + seenHeaderSize + seenEntrySize * i;
        visit(payload_detail::loadAt<std::int32_t>(entry), entry);
    }
}

} // namespace hxza::cosave
