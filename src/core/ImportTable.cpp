/*
 * Reads a 64-bit PE image straight from the caller's buffer, without copying it or keeping
 * anything but offsets into it. `read` checks the DOS, PE and optional headers and the section
 * table in that order, each one only after the bytes it needs are known to be in the buffer, and
 * keeps where the section table and the export and import directories lie. Every later lookup
 * turns an address into a `Range` through `find`. `textAt`, `functionsOf`, `imports` and
 * `exportedText` build on that and give nullopt when a table leaves its range or runs past a fixed
 * count. `importedLibraries` is `read` plus `imports` for a file on disk.
 */
#include "core/ImportTable.h"

#include <algorithm>
#include <cstring>

namespace hxza {
namespace {

// The PE/COFF format's fields this reads, as offsets (all values little-endian).
constexpr std::size_t newHeaderAt = 0x3C;           // DOS header: file offset of the "PE\0\0" signature
constexpr std::size_t signatureSize = 4;
constexpr std::size_t fileHeaderSize = 20;          // COFF file header, after the signature:
constexpr std::size_t sectionCountAt = 2;           //   NumberOfSections (16-bit)
constexpr std::size_t optionalSizeAt = 16;          //   SizeOfOptionalHeader (16-bit)
constexpr std::uint16_t pe32PlusMagic = 0x20B;      // optional header: Magic of a 64-bit image
constexpr std::size_t linkerMajorAt = 2;            //   MajorLinkerVersion, MinorLinkerVersion (8-bit)
constexpr std::size_t directoryCountAt = 108;       //   NumberOfRvaAndSizes (PE32+)
constexpr std::size_t directoriesAt = 112;          //   data directories, 8 bytes each: RVA, size
constexpr std::size_t exportDirectory = 0;          //   the export directory's index
constexpr std::size_t importDirectory = 1;          //   the import directory's index
constexpr std::size_t sectionHeaderSize = 40;       // section header:
constexpr std::size_t sectionAddressAt = 12;        //   VirtualAddress
constexpr std::size_t sectionRawSizeAt = 16;        //   SizeOfRawData
constexpr std::size_t sectionRawAt = 20;            //   PointerToRawData
constexpr std::size_t importDescriptorSize = 20;    // import descriptor:
constexpr std::size_t importNamesAt = 0;            //   OriginalFirstThunk: the names' table (RVA)
constexpr std::size_t importNameAt = 12;            //   Name (RVA); 0 ends the table
constexpr std::size_t importSlotsAt = 16;           //   FirstThunk: the import address table (RVA)
// Top bit of a 64-bit thunk; when it is clear, the low 32 bits are the address of a hint and a
// name.
constexpr std::uint64_t importByOrdinal = 1ull << 63; // a thunk with this bit names an ordinal
constexpr std::size_t hintSize = 2;                 // a hint comes before each imported name
constexpr std::size_t exportDirectorySize = 40;     // export directory:
constexpr std::size_t exportFunctionCountAt = 20;   //   NumberOfFunctions
constexpr std::size_t exportNameCountAt = 24;       //   NumberOfNames
constexpr std::size_t exportFunctionsAt = 28;       //   AddressOfFunctions (RVA of 32-bit RVAs)
constexpr std::size_t exportNamesAt = 32;           //   AddressOfNames (RVA of 32-bit RVAs)
constexpr std::size_t exportOrdinalsAt = 36;        //   AddressOfNameOrdinals (RVA of 16-bit indexes)
constexpr std::size_t maxLibraryNameBytes = 255;
constexpr std::size_t maxFunctionNameBytes = 4096;  // MSVC-decorated names run long
// Far more than any real library imports or exports: a table that runs on is damaged, not read
// to its end.
constexpr std::size_t maxImports = 1024;
constexpr std::size_t maxFunctionsPerLibrary = 65536;
constexpr std::size_t maxExportedNames = 1 << 20;

} // namespace

// Little-endian, byte by byte, so the buffer needs no alignment. It checks no bounds: the caller
// must already know both bytes lie in the buffer, through `holds` or a found `Range`.
std::uint16_t PeImage::u16(std::size_t at) const {
    return static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8);
}

std::uint32_t PeImage::u32(std::size_t at) const {
    // Two 16-bit halves, low one first: the bytes 0B 02 00 00 give 0x20B.
    return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
}

std::uint64_t PeImage::u64(std::size_t at) const {
    return static_cast<std::uint64_t>(u32(at)) | static_cast<std::uint64_t>(u32(at + 4)) << 32;
}

std::optional<PeImage> PeImage::read(const std::uint8_t* data, std::size_t size, ImageLayout layout) {
    PeImage image(data, size, layout);
    // The first 0x40 bytes hold both the "MZ" mark and the 32-bit offset of the PE signature at
    // 0x3C.
    if (!image.holds(0, newHeaderAt + 4) || std::memcmp(data, "MZ", 2) != 0) {
        return std::nullopt;
    }
    // With the signature at 0x80, the file header starts at 0x84 and the optional header at 0x98.
    const std::size_t signature = image.u32(newHeaderAt);
    const std::size_t fileHeader = signature + signatureSize;
    if (!image.holds(signature, signatureSize + fileHeaderSize) || std::memcmp(data + signature, "PE\0\0", 4) != 0) {
        return std::nullopt;
    }
    const std::size_t optional = fileHeader + fileHeaderSize;
    const std::size_t optionalSize = image.u16(fileHeader + optionalSizeAt);
    // An optional header shorter than 112 bytes cannot reach the directory count at 108. A PE32
    // image (magic 0x10B) is refused here.
    if (optionalSize < directoriesAt || !image.holds(optional, optionalSize) || image.u16(optional) != pe32PlusMagic) {
        return std::nullopt;
    }
    image.sectionTable_ = optional + optionalSize;
    image.sectionCount_ = image.u16(fileHeader + sectionCountAt);
    // At most 65535 headers of 40 bytes each, so the product cannot overflow `size_t`.
    if (!image.holds(image.sectionTable_, image.sectionCount_ * sectionHeaderSize)) {
        return std::nullopt;
    }
    // Both bytes lie inside the optional header, whose bounds were checked above.
    image.linkerMajor_ = data[optional + linkerMajorAt];
    image.linkerMinor_ = data[optional + linkerMajorAt + 1];
    const std::uint32_t directories = image.u32(optional + directoryCountAt);
    // Gives the directory's offset in the buffer, or 0 when the header's count or size does not
    // reach it. 0 can serve as "none" because the optional header never starts at offset 0. For
    // example, the export directory (index 0) needs at least one directory and an optional header
    // of at least 120 bytes.
    const auto directory = [&](std::size_t index) -> std::size_t {
        const std::size_t at = directoriesAt + index * 8;
        return directories > index && at + 8 <= optionalSize ? optional + at : 0;
    };
    if (const std::size_t exports = directory(exportDirectory)) {
        image.exportAddress_ = image.u32(exports);
        image.exportSize_ = image.u32(exports + 4);
    }
    if (const std::size_t imports = directory(importDirectory)) {
        image.importAddress_ = image.u32(imports);
    }
    return image;
}

std::optional<PeImage::Range> PeImage::find(std::uint64_t address) const {
    // In a mapped module an address is already an offset into the buffer, and its range runs to
    // the buffer's end.
    if (layout_ == ImageLayout::Mapped) {
        return address < size_ ? std::optional<Range>(Range{static_cast<std::size_t>(address),
                                                            size_ - static_cast<std::size_t>(address)})
                               : std::nullopt;
    }
    // File layout: the first section whose raw data covers the address. A section at 0x1000 with
    // 0x200 raw bytes at file offset 0x400 maps address 0x1010 to offset 0x410, with 0x1F0 bytes
    // left.
    for (std::size_t i = 0; i < sectionCount_; ++i) {
        const std::size_t header = sectionTable_ + i * sectionHeaderSize;
        const std::uint32_t start = u32(header + sectionAddressAt);
        const std::uint32_t rawSize = u32(header + sectionRawSizeAt);
        const std::uint32_t raw = u32(header + sectionRawAt);
        // Addresses past a section's raw data (its zero-filled tail in memory) are not in the
        // file. A section whose raw bytes would run past the buffer is passed over.
        if (address < start || address - start >= rawSize || !holds(raw, rawSize)) {
            continue;
        }
        const auto into = static_cast<std::size_t>(address - start);
        return Range{raw + into, rawSize - into};
    }
    return std::nullopt;
}

std::optional<std::string> PeImage::textAt(std::uint64_t address, std::size_t maxBytes) const {
    const std::optional<Range> range = find(address);
    if (!range) {
        return std::nullopt;
    }
    const auto* text = reinterpret_cast<const char*>(data_ + range->offset);
    // Scans one byte past `maxBytes`, so a text of exactly `maxBytes` bytes still has its NUL
    // seen. The scan also stops at the end of the section.
    const char* limit = text + std::min(range->length, maxBytes + 1);
    const char* end = std::find(text, limit, '\0');
    if (end == limit) {
        return std::nullopt;
    }
    return std::string(text, end);
}

std::optional<std::vector<ImportedFunction>> PeImage::functionsOf(std::uint32_t names, std::uint32_t slots) const {
    std::vector<ImportedFunction> functions;
    // A mapped module's address table holds the bound addresses: only the names' table names them.
    if (names == 0 && layout_ == ImageLayout::Mapped) {
        return functions;
    }
    // For a file, the import address table holds the same thunks as the names' table before
    // binding. So when no names' table is given, it is read in its place.
    const std::uint32_t table = names != 0 ? names : slots;
    // Every 8-byte thunk is looked up on its own, so a table that crosses out of its section fails
    // at the first entry that does not fit.
    for (std::uint64_t i = 0; i <= maxFunctionsPerLibrary; ++i) {
        const std::optional<Range> entry = find(table + i * 8);
        if (!entry || entry->length < 8) {
            return std::nullopt;
        }
        const std::uint64_t thunk = u64(entry->offset);
        if (thunk == 0) {
            return functions;
        }
        // The slot always comes from the import address table, even when the names came from the
        // other table. It must fit the 32-bit `slot` field.
        const std::uint64_t slot = slots + i * 8;
        if (slot > UINT32_MAX) {
            return std::nullopt;
        }
        // A function imported by ordinal keeps an empty name.
        ImportedFunction function{{}, static_cast<std::uint32_t>(slot)};
        if ((thunk & importByOrdinal) == 0) {
            // The thunk's low 32 bits point at a 2-byte hint, and the name follows it.
            std::optional<std::string> name = textAt((thunk & UINT32_MAX) + hintSize, maxFunctionNameBytes);
            if (!name || name->empty()) {
                return std::nullopt;
            }
            function.name = std::move(*name);
        }
        functions.push_back(std::move(function));
    }
    return std::nullopt;
}

std::optional<std::vector<ImportedLibrary>> PeImage::imports(bool withFunctions) const {
    std::vector<ImportedLibrary> libraries;
    if (importAddress_ == 0) {
        return libraries; // no import directory: nothing imported
    }
    // The loop runs while at most 1024 libraries are collected. So 1024 descriptors and their zero
    // terminator are read, while a 1025th named library ends in nullopt.
    for (std::uint64_t descriptor = importAddress_; libraries.size() <= maxImports;
         descriptor += importDescriptorSize) {
        const std::optional<Range> entry = find(descriptor);
        if (!entry || entry->length < importDescriptorSize) {
            return std::nullopt;
        }
        const std::uint32_t nameAddress = u32(entry->offset + importNameAt);
        if (nameAddress == 0) {
            return libraries;
        }
        std::optional<std::string> name = textAt(nameAddress, maxLibraryNameBytes);
        if (!name || name->empty()) {
            return std::nullopt;
        }
        ImportedLibrary library{std::move(*name), {}};
        if (withFunctions) {
            // The names' table and the address table come from the same descriptor. `functionsOf`
            // uses the first one and, where allowed, falls back to the second.
            auto functions = functionsOf(u32(entry->offset + importNamesAt), u32(entry->offset + importSlotsAt));
            if (!functions) {
                return std::nullopt;
            }
            library.functions = std::move(*functions);
        }
        libraries.push_back(std::move(library));
    }
    return std::nullopt;
}

std::optional<std::string> PeImage::exportedText(std::string_view name, std::size_t maxBytes) const {
    const std::optional<Range> directory = exportAddress_ != 0 ? find(exportAddress_) : std::nullopt;
    if (!directory || directory->length < exportDirectorySize) {
        return std::nullopt;
    }
    const std::uint32_t functionCount = u32(directory->offset + exportFunctionCountAt);
    // `nameCount` is capped so that the name and ordinal tables are checked for at most 2^20
    // entries.
    const std::uint32_t nameCount = std::min<std::uint32_t>(u32(directory->offset + exportNameCountAt), maxExportedNames);
    // Each table lies whole in one section, as linkers lay them out.
    const auto table = [&](std::size_t field, std::size_t entries, std::size_t entrySize) -> std::optional<Range> {
        const std::optional<Range> range = find(u32(directory->offset + field));
        // Dividing the range's length by the entry size checks that the whole table fits in the
        // rest of its section.
        return range && range->length / entrySize >= entries ? range : std::nullopt;
    };
    const std::optional<Range> names = table(exportNamesAt, nameCount, 4);
    const std::optional<Range> ordinals = table(exportOrdinalsAt, nameCount, 2);
    const std::optional<Range> functions = table(exportFunctionsAt, functionCount, 4);
    if (!names || !ordinals || !functions) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < nameCount; ++i) {
        // Reading at most `name.size()` bytes makes any longer export name fail to find its NUL,
        // so it is skipped without being copied whole.
        const std::optional<std::string> exported = textAt(u32(names->offset + i * 4), name.size());
        if (!exported || *exported != name) {
            continue;
        }
        const std::uint16_t index = u16(ordinals->offset + i * 2);
        // An ordinal past the function table means the directory is damaged: the search ends
        // rather than trying later names.
        if (index >= functionCount) {
            return std::nullopt;
        }
        const std::uint32_t address = u32(functions->offset + index * std::size_t{4});
        // An address inside the export directory forwards to another library: no text of this one.
        if (address - exportAddress_ < exportSize_) {
            return std::nullopt;
        }
        return textAt(address, maxBytes);
    }
    return std::nullopt;
}

// Reads the buffer as a file on disk, asks for no functions, and keeps only the libraries' names.
std::optional<std::vector<std::string>> importedLibraries(const std::uint8_t* data, std::size_t size) {
    const std::optional<PeImage> image = PeImage::read(data, size);
    const auto libraries = image ? image->imports(false) : std::nullopt;
    if (!libraries) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const ImportedLibrary& library : *libraries) {
        names.push_back(library.name);
    }
    return names;
}

} // namespace hxza
