#pragma once
// The cosave container read into its header and entry table, with the reason when the loader
// refuses it. The loader's registry and the modders' inspector both read files through this.

#include "cosave/CosaveFormat.h"

#include <HXZAModLoader/ModLoader.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hxza::cosave {

enum class ImageStatus {
    Ok,
    NotACosave,          // shorter than the magic, or other first bytes
    HeaderTruncated,     // the magic, but not the whole header
    UnsupportedVersion,  // a version above currentVersion
    TableTruncated,      // the entry table runs past the end of the file
    PayloadPastEnd,      // an entry's payload range runs past the end of the file
};

struct ImageEntry {
    std::string name;      // the name field up to its first NUL, at most 24 bytes
    std::uint32_t offset;
    std::uint32_t length;
};

struct ImageLayout {
    ImageStatus status = ImageStatus::NotACosave;
    std::size_t fileSize = 0;
    bool headerRead = false;        // `header` holds the file's header
    FileHeader header{};
    // In table order. On PayloadPastEnd, the entries before the bad one and then the bad one.
    std::vector<ImageEntry> entries;
};

// Reads the header and entry table of a cosave image of `size` bytes, never outside it. Checks,
// in this order: magic, header, version, entry table, then each entry's payload range.
ImageLayout readImageLayout(const std::uint8_t* data, std::size_t size);

// The cosave file of these payloads, entries in name order (the map's), each name cut to
// maxNameBytes, payloads padded to 16 bytes.
ByteVector buildImage(const std::map<std::string, ByteVector>& payloads);

// A section name for a person: its bytes, with backslash, quote and anything outside printable
// ASCII as \xNN.
std::string printableName(const std::string& name);

// Why the loader refuses the image, in a sentence for a person; empty when it accepts it.
std::string refusalReason(const ImageLayout& layout);

} // namespace hxza::cosave
