// The import table reader that names a plug-in's missing library: what it reads from a DLL file,
// and that a damaged file gives nothing rather than a read outside it.

#include "core/ImportTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Names = std::optional<std::vector<std::string>>;

void put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, static_cast<std::uint16_t>(value));
    put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// A 64-bit DLL file as a linker lays one out: headers, then one section ".idata" at address
// 0x1000 (file offset 0x200) holding the import descriptors, a zero descriptor, then the names.
constexpr std::size_t peAt = 0x80;
constexpr std::size_t optionalAt = peAt + 4 + 20;
constexpr std::size_t optionalSize = 240;
constexpr std::size_t sectionAt = optionalAt + optionalSize;
constexpr std::size_t rawAt = 0x200;
constexpr std::uint32_t sectionAddress = 0x1000;

Bytes dll(const std::vector<std::string>& imports) {
    const std::size_t namesAt = (imports.size() + 1) * 20;
    std::size_t rawSize = namesAt;
    for (const std::string& name : imports) {
        rawSize += name.size() + 1;
    }
    Bytes file(rawAt + rawSize, 0);
    file[0] = 'M';
    file[1] = 'Z';
    put32(file, 0x3C, peAt);
    std::memcpy(&file[peAt], "PE\0\0", 4);
    put16(file, peAt + 4, 0x8664);                 // Machine: x64
    put16(file, peAt + 4 + 2, 1);                  // NumberOfSections
    put16(file, peAt + 4 + 16, optionalSize);      // SizeOfOptionalHeader
    put16(file, optionalAt, 0x20B);                // PE32+
    put32(file, optionalAt + 108, 16);             // NumberOfRvaAndSizes
    put32(file, optionalAt + 112 + 8, sectionAddress); // import directory
    put32(file, optionalAt + 112 + 12, static_cast<std::uint32_t>(namesAt));
    std::memcpy(&file[sectionAt], ".idata", 6);
    put32(file, sectionAt + 8, static_cast<std::uint32_t>(rawSize));
    put32(file, sectionAt + 12, sectionAddress);
    put32(file, sectionAt + 16, static_cast<std::uint32_t>(rawSize));
    put32(file, sectionAt + 20, rawAt);
    std::size_t name = namesAt;
    for (std::size_t i = 0; i < imports.size(); ++i) {
        put32(file, rawAt + i * 20 + 12, static_cast<std::uint32_t>(sectionAddress + name));
        std::memcpy(&file[rawAt + name], imports[i].data(), imports[i].size());
        name += imports[i].size() + 1;
    }
    return file;
}

Names read(const Bytes& file) {
    return hxza::importedLibraries(file.data(), file.size());
}

const std::vector<std::string> twoImports = {"KERNEL32.dll", "libstdc++-6.dll"};

TEST(ImportTable, NamesTheImportsInTheirOrder) {
    EXPECT_EQ(read(dll(twoImports)), Names(twoImports));
    EXPECT_EQ(read(dll({})), Names(std::vector<std::string>{}));
    EXPECT_EQ(read(dll({std::string(255, 'n')})), Names(std::vector<std::string>{std::string(255, 'n')}));
}

TEST(ImportTable, AnImageWithoutAnImportDirectoryImportsNothing) {
    Bytes noAddress = dll(twoImports);
    put32(noAddress, optionalAt + 112 + 8, 0);
    Bytes fewDirectories = dll(twoImports);
    put32(fewDirectories, optionalAt + 108, 1);
    for (const Bytes& file : {noAddress, fewDirectories}) {
        EXPECT_EQ(read(file), Names(std::vector<std::string>{}));
    }
}

// Each row damages one thing the reader relies on; none may be read past, and none is guessed.
TEST(ImportTable, AFileItCannotReadWholeGivesNothing) {
    const Bytes good = dll(twoImports);
    const std::size_t secondName = rawAt + 3 * 20 + twoImports[0].size() + 1;
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
    } rows[] = {
        {"no MZ", [](Bytes& f) { f[0] = 'X'; }},
        {"no PE signature", [](Bytes& f) { f[peAt + 2] = 'X'; }},
        {"signature past the end", [](Bytes& f) { put32(f, 0x3C, 0xFFFFFFF0); }},
        {"a 32-bit image", [](Bytes& f) { put16(f, optionalAt, 0x10B); }},
        {"optional header too small", [](Bytes& f) { put16(f, peAt + 4 + 16, 100); }},
        {"section table past the end", [](Bytes& f) { put16(f, peAt + 4 + 2, 0xFFFF); }},
        {"imports outside every section", [](Bytes& f) { put32(f, optionalAt + 112 + 8, 0x9000); }},
        {"section bytes past the end", [](Bytes& f) { put32(f, sectionAt + 16, 0x10000); }},
        {"name outside every section", [](Bytes& f) { put32(f, rawAt + 12, 0x8000); }},
        {"empty name", [=](Bytes& f) { f[secondName] = 0; }},
        {"name without its NUL", [](Bytes& f) { f.back() = 'x'; }},
        {"name longer than 255 bytes", [](Bytes& f) { f = dll({std::string(256, 'n')}); }},
        {"descriptor cut by its section's end",
         [](Bytes& f) { put32(f, optionalAt + 112 + 8, sectionAddress + static_cast<std::uint32_t>(f.size() - rawAt) - 10); }},
    };
    ASSERT_EQ(read(good), Names(twoImports));
    for (const auto& row : rows) {
        Bytes file = good;
        row.damage(file);
        EXPECT_EQ(read(file), std::nullopt) << row.what;
    }
    for (std::size_t size = 0; size < good.size(); ++size) {
        EXPECT_EQ(hxza::importedLibraries(good.data(), size), std::nullopt) << "cut to " << size << " bytes";
    }
}

} // namespace
