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
constexpr std::size_t directoryCountAt = 108;       //   NumberOfRvaAndSizes (PE32+)
constexpr std::size_t directoriesAt = 112;          //   data directories, 8 bytes each: RVA, size
constexpr std::size_t importDirectory = 1;          //   the import directory's index
constexpr std::size_t sectionHeaderSize = 40;       // section header:
constexpr std::size_t sectionAddressAt = 12;        //   VirtualAddress
constexpr std::size_t sectionRawSizeAt = 16;        //   SizeOfRawData
constexpr std::size_t sectionRawAt = 20;            //   PointerToRawData
constexpr std::size_t importDescriptorSize = 20;    // import descriptor:
constexpr std::size_t importNameAt = 12;            //   Name (RVA); 0 ends the table
constexpr std::size_t maxNameBytes = 255;
// Far more than any real library imports: a table that runs on is damaged, not read to its end.
constexpr std::size_t maxImports = 1024;

class Image {
public:
    Image(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool holds(std::size_t offset, std::size_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8); }
    std::uint32_t u32(std::size_t at) const {
        return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    }
    const std::uint8_t* at(std::size_t offset) const { return data_ + offset; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Where the bytes of an address in the loaded image lie in the file: the file offset, and how
// many of the section's bytes from there the file holds.
struct FileRange {
    std::size_t offset = 0;
    std::size_t length = 0;
};

class Sections {
public:
    Sections(const Image& image, std::size_t table, std::size_t count) : image_(image), table_(table), count_(count) {}

    std::optional<FileRange> find(std::uint32_t address) const {
        for (std::size_t i = 0; i < count_; ++i) {
            const std::size_t header = table_ + i * sectionHeaderSize;
            const std::uint32_t start = image_.u32(header + sectionAddressAt);
            const std::uint32_t rawSize = image_.u32(header + sectionRawSizeAt);
            const std::uint32_t raw = image_.u32(header + sectionRawAt);
            if (address < start || address - start >= rawSize || !image_.holds(raw, rawSize)) {
                continue;
            }
            const std::size_t into = address - start;
            return FileRange{raw + into, rawSize - into};
        }
        return std::nullopt;
    }

private:
    const Image& image_;
    std::size_t table_;
    std::size_t count_;
};

} // namespace

std::optional<std::vector<std::string>> importedLibraries(const std::uint8_t* data, std::size_t size) {
    const Image image(data, size);
    if (!image.holds(0, newHeaderAt + 4) || std::memcmp(data, "MZ", 2) != 0) {
        return std::nullopt;
    }
    const std::size_t signature = image.u32(newHeaderAt);
    const std::size_t fileHeader = signature + signatureSize;
    if (!image.holds(signature, signatureSize + fileHeaderSize) || std::memcmp(image.at(signature), "PE\0\0", 4) != 0) {
        return std::nullopt;
    }
    const std::size_t optional = fileHeader + fileHeaderSize;
    const std::size_t optionalSize = image.u16(fileHeader + optionalSizeAt);
    if (optionalSize < directoriesAt || !image.holds(optional, optionalSize) || image.u16(optional) != pe32PlusMagic) {
        return std::nullopt;
    }
    const std::size_t sectionTable = optional + optionalSize;
    const std::size_t sectionCount = image.u16(fileHeader + sectionCountAt);
    if (!image.holds(sectionTable, sectionCount * sectionHeaderSize)) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    const std::size_t directory = directoriesAt + importDirectory * 8;
    if (image.u32(optional + directoryCountAt) <= importDirectory || directory + 8 > optionalSize) {
        return names; // no import directory: nothing imported
    }
    const std::uint32_t imports = image.u32(optional + directory);
    if (imports == 0) {
        return names;
    }
    const Sections sections(image, sectionTable, sectionCount);
    for (std::uint64_t descriptor = imports; names.size() <= maxImports; descriptor += importDescriptorSize) {
        const std::optional<FileRange> entry =
            descriptor <= UINT32_MAX ? sections.find(static_cast<std::uint32_t>(descriptor)) : std::nullopt;
        if (!entry || entry->length < importDescriptorSize) {
            return std::nullopt;
        }
        const std::uint32_t nameAddress = image.u32(entry->offset + importNameAt);
        if (nameAddress == 0) {
            return names;
        }
        const std::optional<FileRange> name = sections.find(nameAddress);
        if (!name) {
            return std::nullopt;
        }
        const auto* text = reinterpret_cast<const char*>(image.at(name->offset));
        const char* limit = text + std::min(name->length, maxNameBytes + 1);
        const char* end = std::find(text, limit, '\0');
        if (end == limit || end == text) {
            return std::nullopt;
        }
        names.emplace_back(text, end);
    }
    return std::nullopt;
}

} // namespace hxza
