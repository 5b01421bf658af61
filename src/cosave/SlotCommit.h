#pragma once
// The "slotCommit" section: what a save's commit replaced and what it puts in place, each file by
// its length and hash. A save writes it into its staged cosave before it moves any file, so the
// staged cosave (and, once it is in place, the cosave itself) is the proof recovery goes by: after
// a commit cut short, it moves only files whose bytes are those this record names, and keeps any
// other file aside (SlotRecovery.h).

#include "cosave/CosaveFormat.h"

#include <HXZAModLoader/ModLoader.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace hxza::cosave {

inline constexpr std::string_view slotCommitSection = "slotCommit";
inline constexpr std::uint32_t slotCommitVersion = 1;

// The slot's three files in the order a save writes them and puts them in place.
enum SlotFile : std::size_t { CosaveFile = 0, HeaderFile = 1, DataFile = 2 };
inline constexpr std::size_t slotFileCount = 3;

// A file's bytes as recovery compares them: length and FNV-1a 64 (dataHash in SlotBinding.h).
struct FileDigest {
    std::uint64_t length;
    std::uint64_t hash;
    bool operator==(const FileDigest&) const = default;
};
FileDigest digestOf(const std::uint8_t* bytes, std::size_t size);

// Per slot file: its digest, or none when there was no such file.
using SlotDigests = std::array<std::optional<FileDigest>, slotFileCount>;

struct SlotCommit {
    SlotDigests replaced; // the files in place before the commit, which it moves to their backups
    SlotDigests staged;   // the files it puts in place; the cosave's own entry stays empty, since
                          // the staged cosave is this record
};

// The payload, little-endian like the rest of the file.
struct FileDigestPayload {
    std::uint32_t present; // 0x00: 1 when there is a file, else 0 (and the rest 0)
    std::uint32_t length;  // 0x04: its bytes
    std::uint64_t hash;    // 0x08: dataHash() of its bytes
};
static_assert(sizeof(FileDigestPayload) == 16);
static_assert(offsetof(FileDigestPayload, length) == 4);
static_assert(offsetof(FileDigestPayload, hash) == 8);

struct SlotCommitPayload {
    std::uint32_t version;                          // 0x00: slotCommitVersion
    std::uint32_t reserved;                         // 0x04: 0
    FileDigestPayload replaced[slotFileCount];      // 0x08: cosave, header, data
    FileDigestPayload staged[slotFileCount];        // 0x38: cosave (always empty), header, data
};
static_assert(sizeof(SlotCommitPayload) == 104);
static_assert(offsetof(SlotCommitPayload, replaced) == 8);
static_assert(offsetof(SlotCommitPayload, staged) == 56);

ByteVector commitPayload(const SlotCommit& commit);

// The record a payload holds; none when it is not one this loader writes.
std::optional<SlotCommit> readCommitPayload(const ByteVector& payload);

// The record in a cosave file's bytes; none when the file is no cosave the loader reads, or holds
// no record (a cosave of a loader before this record, or of a save that needed none).
std::optional<SlotCommit> commitRecordOf(const std::uint8_t* file, std::size_t size);

} // namespace hxza::cosave
