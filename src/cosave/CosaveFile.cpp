/*
 * Turns cosave byte images into a header and an entry table, and payloads back into images.
 * readImageLayout checks the image in stages and stops at the first problem, which it records as
 * the status. refusalReason turns that status into a sentence, using printableName for section
 * names. buildImage writes the header, then one entry per payload, then the payloads, each
 * starting on a 16-byte boundary.
 */
#include "cosave/CosaveFile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace hxza::cosave {

ImageLayout readImageLayout(const std::uint8_t* data, std::size_t size) {
    ImageLayout layout;
    layout.fileSize = size;
    // An image shorter than the magic, or one whose first bytes differ, is not a cosave at all.
    if (size < sizeof(magic) || std::memcmp(data, magic, sizeof(magic)) != 0) {
        layout.status = ImageStatus::NotACosave;
        return layout;
    }
    if (size < sizeof(FileHeader)) {
        layout.status = ImageStatus::HeaderTruncated;
        return layout;
    }
    // The header is copied out rather than read in place, so the image needs no particular
    // alignment.
    std::memcpy(&layout.header, data, sizeof(FileHeader));
    layout.headerRead = true;
    // Only versions above currentVersion are refused, so version 0 is read as well.
    if (layout.header.version > currentVersion) {
        layout.status = ImageStatus::UnsupportedVersion;
        return layout;
    }
    // Every entry and every payload must lie inside the bytes read; a file that claims more is
    // damaged, and the load is refused rather than guessed at.
    if (layout.header.count > (size - sizeof(FileHeader)) / sizeof(FileEntry)) {
        // The bound uses division, so a huge count cannot overflow a product. A 112-byte file has
        // room for (112 - 16) / 32 = 3 entries, so a count of 4 stops here.
        layout.status = ImageStatus::TableTruncated;
        return layout;
    }
    layout.entries.reserve(layout.header.count);
    for (std::uint32_t i = 0; i < layout.header.count; ++i) {
        FileEntry entry{};
        std::memcpy(&entry, data + sizeof(FileHeader) + std::size_t(i) * sizeof(FileEntry), sizeof(FileEntry));
        // The entry is stored before its range is checked, so on PayloadPastEnd the bad entry is
        // last, where refusalReason looks for it. A name with no NUL keeps all 24 bytes.
        layout.entries.push_back({std::string(entry.name, std::find(std::begin(entry.name), std::end(entry.name), '\0')),
                                  entry.offset, entry.length});
        // Offset is checked first so that size - offset cannot wrap. With size 100, offset 96 and
        // length 8, 8 > 4 refuses the entry; offset 100 with length 0 passes.
        if (entry.offset > size || entry.length > size - entry.offset) {
            layout.status = ImageStatus::PayloadPastEnd;
            return layout;
        }
    }
    layout.status = ImageStatus::Ok;
    return layout;
}

ByteVector buildImage(const std::map<std::string, ByteVector>& payloads) {
    // Two payloads put the table's end at 16 + 2 * 32 = 80.
    const std::size_t tableEnd = sizeof(FileHeader) + payloads.size() * sizeof(FileEntry);
    std::size_t size = tableEnd;
    for (const auto& entry : payloads) {
        // padded rounds up to 16: 5 becomes 16, 16 stays 16, and 0 stays 0.
        size += padded(entry.second.size());
    }
    ByteVector image(size, 0); // zero: padding, reserved fields and name tails

    FileHeader header{};
    std::memcpy(header.magic, magic, sizeof(header.magic));
    header.version = currentVersion;
    header.count = static_cast<std::uint32_t>(payloads.size());
    std::memcpy(image.data(), &header, sizeof(header));

    std::size_t entryAt = sizeof(FileHeader);
    std::size_t payloadAt = tableEnd;
    for (const auto& [name, payload] : payloads) {
        FileEntry entry{};
        entry.length = static_cast<std::uint32_t>(payload.size());
        entry.offset = static_cast<std::uint32_t>(payloadAt);
        // At most maxNameBytes are copied into a zeroed field, so at least one NUL always follows
        // the name.
        std::memcpy(entry.name, name.data(), std::min(name.size(), maxNameBytes));
        std::memcpy(image.data() + entryAt, &entry, sizeof(entry));
        // An empty payload has only its entry; its offset still points at the next free position.
        if (!payload.empty()) {
            std::memcpy(image.data() + payloadAt, payload.data(), payload.size());
        }
        entryAt += sizeof(entry);
        // After a table ending at 80, a 5-byte payload sits at 80 and a following 20-byte one at
        // 96, giving 80 + 16 + 32 = 128 bytes in all.
        payloadAt += padded(payload.size());
    }
    return image;
}

std::string printableName(const std::string& name) {
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // A backslash is escaped too, so each \x in the output always stands for one escaped byte.
        // For example, a line feed prints as \x0A.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
            text += c;
        } else {
            text += fmt::format("\\x{:02X}", byte);
        }
    }
    return text;
}

std::string refusalReason(const ImageLayout& layout) {
    switch (layout.status) {
    case ImageStatus::Ok:
        return {};
    case ImageStatus::NotACosave:
        return "not a cosave: the file does not start with the bytes 41 5A 58 48";
    case ImageStatus::HeaderTruncated:
        return fmt::format("header truncated: the file holds {} bytes, the header takes {}", layout.fileSize,
                           sizeof(FileHeader));
    case ImageStatus::UnsupportedVersion:
        return fmt::format("version {} unsupported: the loader reads versions up to {}", layout.header.version,
                           currentVersion);
    case ImageStatus::TableTruncated:
        // The room is computed as readImageLayout computes it, so the message matches the check
        // that failed.
        return fmt::format("entry table claims {} entries but only room for {} in the {}-byte file",
                           layout.header.count, (layout.fileSize - sizeof(FileHeader)) / sizeof(FileEntry),
                           layout.fileSize);
    case ImageStatus::PayloadPastEnd: {
        // readImageLayout leaves the refused entry last, so its index is size - 1.
        const ImageEntry& bad = layout.entries.back();
        return fmt::format("entry {} \"{}\" at offset {} length {} runs past the end of the {}-byte file",
                           layout.entries.size() - 1, printableName(bad.name), bad.offset, bad.length, layout.fileSize);
    }
    }
    // Reached only for a status that none of the cases names.
    return "unknown refusal";
}

} // namespace hxza::cosave
