#pragma once
// Sections a save writes back as they were loaded, because no plug-in took them: the "keptSections"
// section names each with the reason, so that hxza-cosave can tell a player which data in a save
// waits for a plug-in that was absent, or whose reader failed.

#include "cosave/CosaveFormat.h"

#include <HXZAModLoader/ModLoader.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hxza::cosave {

inline constexpr std::string_view keptSectionsName = "keptSections";
inline constexpr std::uint32_t keptSectionsVersion = 1;

enum class KeptReason : std::uint32_t {
    NoReader = 1,     // no plug-in registered a reader for it (the plug-in is absent, or failed to load)
    ReaderFailed = 2, // its reader threw on it
};

struct KeptSection {
    std::string name; // as saved: at most maxNameBytes bytes
    KeptReason reason;
    bool operator==(const KeptSection&) const = default;
};

// The payload, little-endian: a header, then one entry per section.
struct KeptSectionsHeader {
    std::uint32_t version; // 0x00: keptSectionsVersion
    std::uint32_t count;   // 0x04: entries
};
static_assert(sizeof(KeptSectionsHeader) == 8);
static_assert(offsetof(KeptSectionsHeader, count) == 4);

struct KeptSectionEntry {
    std::uint32_t reason; // 0x00: a KeptReason
    char name[24];        // 0x04: NUL-terminated, zero-filled, as a file entry's name
};
static_assert(sizeof(KeptSectionEntry) == 28);
static_assert(offsetof(KeptSectionEntry, name) == 4);
static_assert(sizeof(KeptSectionEntry::name) == maxNameBytes + 1);

ByteVector keptSectionsPayload(const std::vector<KeptSection>& sections);

// The sections a payload names; none when it is not one this loader writes (another version, a
// count beyond its bytes, an unknown reason).
std::optional<std::vector<KeptSection>> readKeptSections(const ByteVector& payload);

// "no reader" or "its reader failed", for people.
std::string_view describe(KeptReason reason);

} // namespace hxza::cosave
