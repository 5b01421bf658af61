/*
 * Serializes the list of kept sections into a versioned byte payload and parses it back, rejecting
 * any payload whose version, size or reasons differ from what keptSectionsPayload produces.
 * describe turns a reason into text for people.
 */
#include "cosave/KeptSections.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace hxza::cosave {

ByteVector keptSectionsPayload(const std::vector<KeptSection>& sections) {
    const KeptSectionsHeader header{keptSectionsVersion, static_cast<std::uint32_t>(sections.size())};
    // Sized up front and zero-filled: 8 header bytes plus 28 per entry, so three sections take 92
    // bytes.
    ByteVector bytes(sizeof(header) + sections.size() * sizeof(KeptSectionEntry), 0);
    std::memcpy(bytes.data(), &header, sizeof(header));
    std::size_t at = sizeof(header);
    for (const KeptSection& section : sections) {
        KeptSectionEntry entry{};
        entry.reason = static_cast<std::uint32_t>(section.reason);
        // At most maxNameBytes bytes are copied into a 25-byte zeroed array, so each stored name
        // keeps a terminating NUL; longer names are cut.
        std::memcpy(entry.name, section.name.data(), std::min(section.name.size(), maxNameBytes));
        std::memcpy(bytes.data() + at, &entry, sizeof(entry));
        at += sizeof(entry);
    }
    return bytes;
}

std::optional<std::vector<KeptSection>> readKeptSections(const ByteVector& bytes) {
    KeptSectionsHeader header;
    if (bytes.size() < sizeof(header)) {
        return std::nullopt;
    }
    std::memcpy(&header, bytes.data(), sizeof(header));
    // The byte count past the header must be an exact multiple of the entry size and match the
    // count. For example, 92 bytes with count 3 passes, 93 bytes fails.
    if (header.version != keptSectionsVersion ||
        header.count != (bytes.size() - sizeof(header)) / sizeof(KeptSectionEntry) ||
        (bytes.size() - sizeof(header)) % sizeof(KeptSectionEntry) != 0) {
        return std::nullopt;
    }
    std::vector<KeptSection> sections;
    for (std::size_t i = 0; i < header.count; ++i) {
        KeptSectionEntry entry;
        std::memcpy(&entry, bytes.data() + sizeof(header) + i * sizeof(entry), sizeof(entry));
        const auto reason = static_cast<KeptReason>(entry.reason);
        // Any reason value other than the two known ones rejects the whole payload.
        if (reason != KeptReason::NoReader && reason != KeptReason::ReaderFailed) {
            return std::nullopt;
        }
        // The name ends at the first NUL, or after all 24 bytes if there is none.
        sections.push_back({std::string(entry.name, std::find(std::begin(entry.name), std::end(entry.name), '\0')),
                            reason});
    }
    return sections;
}

std::string_view describe(KeptReason reason) {
    switch (reason) {
    case KeptReason::NoReader:
        return "no plug-in reads it";
    case KeptReason::ReaderFailed:
        return "its reader failed";
    }
    // Reached only for a value outside the enum's cases.
    return "kept";
}

} // namespace hxza::cosave
