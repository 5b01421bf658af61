#pragma once
// The cosave file layout: a header, one entry per section, then the payloads, each padded to 16
// bytes. All integers are unsigned 32-bit little-endian.

#include <cstddef>
#include <cstdint>

namespace hxza::cosave {

inline constexpr std::uint8_t magic[4] = {0x41, 0x5A, 0x58, 0x48};
inline constexpr std::uint32_t currentVersion = 1;
inline constexpr std::size_t payloadAlignment = 16;

struct FileHeader {
    std::uint8_t magic[4];   // 0x00: 41 5A 58 48
    std::uint32_t version;   // 0x04: 1 when written; 0 and 1 are read
    std::uint32_t count;     // 0x08: number of entries
    std::uint32_t reserved;  // 0x0C: 0 when written, ignored when read
};
static_assert(sizeof(FileHeader) == 16);
static_assert(offsetof(FileHeader, version) == 4);
static_assert(offsetof(FileHeader, count) == 8);
static_assert(offsetof(FileHeader, reserved) == 12);

struct FileEntry {
    std::uint32_t length;    // 0x00: payload bytes
    std::uint32_t offset;    // 0x04: payload offset from the start of the file
    char name[24];           // 0x08: NUL-terminated, zero-filled; at most 23 name bytes
};
static_assert(sizeof(FileEntry) == 32);
static_assert(offsetof(FileEntry, offset) == 4);
static_assert(offsetof(FileEntry, name) == 8);

inline constexpr std::size_t maxNameBytes = sizeof(FileEntry::name) - 1;

constexpr std::size_t padded(std::size_t length) {
    return (length + payloadAlignment - 1) / payloadAlignment * payloadAlignment;
}

} // namespace hxza::cosave
