#pragma once
// What a 64-bit Windows DLL says about itself, read without running it: the libraries and the
// functions it imports, a text it exports, the linker that made it. Why Windows refuses a plug-in,
// which C++ ABI a plug-in was built for and which allocator a module uses are read from here.
// Nothing outside the given bytes is read, whatever the headers claim; a damaged image gives
// nothing rather than a guess.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hxza {

// How an image's bytes lie: as its file on disk (each section at its file offset), or as the
// system maps a loaded module (every address is an offset from the module's first byte).
enum class ImageLayout { File, Mapped };

struct ImportedFunction {
    std::string name;   // empty when the function is imported by ordinal
    std::uint32_t slot; // address of its entry in the import address table
    bool operator==(const ImportedFunction&) const = default;
};

struct ImportedLibrary {
    std::string name;
    std::vector<ImportedFunction> functions; // filled when asked for
    bool operator==(const ImportedLibrary&) const = default;
};

class PeImage {
public:
    // The PE32+ image in `data`, or nullopt when its headers or section table are not whole.
    static std::optional<PeImage> read(const std::uint8_t* data, std::size_t size,
                                       ImageLayout layout = ImageLayout::File);

    // The linker's version from the optional header: GNU ld writes 2.x, Microsoft's linker and
    // lld-link write their Visual Studio version (5 to 14).
    std::uint8_t linkerMajor() const { return linkerMajor_; }
    std::uint8_t linkerMinor() const { return linkerMinor_; }

    // The libraries it imports, in the import directory's order, and with `withFunctions` each
    // one's functions in its own order. A library name runs to its NUL (at most 255 bytes), a
    // function name too (at most 4096 bytes). Nullopt when the directory is damaged.
    std::optional<std::vector<ImportedLibrary>> imports(bool withFunctions) const;

    // The zero-terminated text at the address exported under `name`, of at most `maxBytes`
    // bytes; nullopt when nothing is exported under that name or no NUL ends the text in time.
    std::optional<std::string> exportedText(std::string_view name, std::size_t maxBytes) const;

private:
    PeImage(const std::uint8_t* data, std::size_t size, ImageLayout layout) : data_(data), size_(size), layout_(layout) {}

    struct Range {
        std::size_t offset = 0;
        std::size_t length = 0; // bytes of the image from `offset` that belong to the same section
    };
    // Where the bytes at `address` lie in `data`.
    std::optional<Range> find(std::uint64_t address) const;
    std::optional<std::string> textAt(std::uint64_t address, std::size_t maxBytes) const;
    std::optional<std::vector<ImportedFunction>> functionsOf(std::uint32_t names, std::uint32_t slots) const;
    std::uint16_t u16(std::size_t at) const;
    std::uint32_t u32(std::size_t at) const;
    std::uint64_t u64(std::size_t at) const;
    bool holds(std::size_t offset, std::size_t length) const { return offset <= size_ && length <= size_ - offset; }

    const std::uint8_t* data_;
    std::size_t size_;
    ImageLayout layout_;
    std::size_t sectionTable_ = 0;
    std::size_t sectionCount_ = 0;
    std::uint32_t importAddress_ = 0; // 0: no import directory
    std::uint32_t exportAddress_ = 0; // 0: no export directory
    std::uint32_t exportSize_ = 0;
    std::uint8_t linkerMajor_ = 0;
    std::uint8_t linkerMinor_ = 0;
};

// The names in the import directory of a 64-bit PE image file, in the directory's order;
// nullopt when the image or its import directory is not whole in the file.
std::optional<std::vector<std::string>> importedLibraries(const std::uint8_t* data, std::size_t size);

} // namespace hxza
