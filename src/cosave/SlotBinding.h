#pragma once
// The "slotBinding" section: which slot data file a cosave belongs to. The save worker records
// the data file's length and a hash of its bytes as they go to disk (encrypted), and the load
// worker compares them with the data file it reads before it decrypts anything. A cosave from
// another save of the slot is then never applied on top of this one.

#include <HXZAModLoader/ModLoader.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace hxza::cosave {

inline constexpr std::string_view slotBindingSection = "slotBinding";
inline constexpr std::uint32_t slotBindingVersion = 1;

// The payload, little-endian like the rest of the file.
struct SlotBindingPayload {
    std::uint32_t version;    // 0x00: slotBindingVersion
    std::uint32_t dataLength; // 0x04: bytes of the slot data file
    std::uint64_t dataHash;   // 0x08: dataHash() of those bytes as on disk
};
static_assert(sizeof(SlotBindingPayload) == 16);
static_assert(offsetof(SlotBindingPayload, dataLength) == 4);
static_assert(offsetof(SlotBindingPayload, dataHash) == 8);

struct SlotBinding {
    std::uint32_t dataLength;
    std::uint64_t dataHash;
};

// FNV-1a 64 over the bytes: one pass a byte at a time, no table, the same on every platform.
// It tells one save from another (not an adversary from a save) at about 1 ms for a whole save
// block, next to the cipher pass over the same bytes.
std::uint64_t dataHash(const std::uint8_t* bytes, std::size_t size);

ByteVector bindingPayload(const SlotBinding& binding);

// The binding a payload records; none when the payload is not one this loader writes (empty, as
// in a cosave of a loader without the section, or of another length or version): such a cosave
// is loaded as before, unchecked.
std::optional<SlotBinding> readBindingPayload(const ByteVector& payload);

// Whether the data file's bytes (as on disk) are those the cosave was saved with. A data file of
// another length, longer or shorter, is another save as much as one of other bytes.
bool bindingMatches(const SlotBinding& recorded, const std::uint8_t* data, std::size_t size);

} // namespace hxza::cosave
