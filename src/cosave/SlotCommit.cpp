/*
 * Converts a SlotCommit record to its 104-byte section payload and back, and finds the record
 * inside a whole cosave image. On the way out each of the six per-file entries goes through
 * payloadOf, and on the way in through digestFrom. A payload that fails any check (version,
 * reserved field, entry encoding, or a set staged-cosave entry) is rejected whole.
 */
#include "cosave/SlotCommit.h"

#include "cosave/CosaveFile.h"
#include "cosave/SlotBinding.h"

#include <cstring>

namespace hxza::cosave {
namespace {

FileDigestPayload payloadOf(const std::optional<FileDigest>& digest) {
    if (!digest) {
        // No file is encoded as all zeros, the only form digestFrom accepts when present is 0.
        return {0, 0, 0};
    }
    return {1, static_cast<std::uint32_t>(digest->length), digest->hash};
}

// None for an entry that says "no file"; also none, through `valid`, for one no writer makes.
std::optional<FileDigest> digestFrom(const FileDigestPayload& payload, bool& valid) {
    if (payload.present == 0) {
        // `valid` is only ever cleared, so one bad entry among the six fails the whole payload; an
        // absent entry with a leftover length or hash counts as bad.
        valid = valid && payload.length == 0 && payload.hash == 0;
        return std::nullopt;
    }
    valid = valid && payload.present == 1;
    return FileDigest{payload.length, payload.hash};
}

} // namespace

FileDigest digestOf(const std::uint8_t* bytes, std::size_t size) {
    return {size, dataHash(bytes, size)};
}

ByteVector commitPayload(const SlotCommit& commit) {
    SlotCommitPayload payload{};
    payload.version = slotCommitVersion;
    for (std::size_t i = 0; i < slotFileCount; ++i) {
        payload.replaced[i] = payloadOf(commit.replaced[i]);
        // The staged cosave entry is written empty whatever `commit` holds, and readCommitPayload
        // rejects a payload where it is set.
        payload.staged[i] = payloadOf(i == CosaveFile ? std::nullopt : commit.staged[i]);
    }
    ByteVector bytes(sizeof(payload));
    std::memcpy(bytes.data(), &payload, sizeof(payload));
    return bytes;
}

std::optional<SlotCommit> readCommitPayload(const ByteVector& bytes) {
    SlotCommitPayload payload;
    if (bytes.size() != sizeof(payload)) {
        return std::nullopt;
    }
    std::memcpy(&payload, bytes.data(), sizeof(payload));
    if (payload.version != slotCommitVersion || payload.reserved != 0) {
        return std::nullopt;
    }
    bool valid = true;
    SlotCommit commit;
    for (std::size_t i = 0; i < slotFileCount; ++i) {
        commit.replaced[i] = digestFrom(payload.replaced[i], valid);
        commit.staged[i] = digestFrom(payload.staged[i], valid);
    }
    if (!valid || commit.staged[CosaveFile]) {
        return std::nullopt;
    }
    return commit;
}

std::optional<SlotCommit> commitRecordOf(const std::uint8_t* file, std::size_t size) {
    const ImageLayout layout = readImageLayout(file, size);
    if (layout.status != ImageStatus::Ok) {
        return std::nullopt;
    }
    // As the loader reads a cosave: of two entries with one name, the later one counts.
    std::optional<SlotCommit> record;
    for (const ImageEntry& entry : layout.entries) {
        if (entry.name == slotCommitSection) {
            // A later section that fails to parse resets the record to none; it does not keep an
            // earlier valid one.
            record = readCommitPayload(ByteVector(file + entry.offset, file + entry.offset + entry.length));
        }
    }
    return record;
}

} // namespace hxza::cosave
