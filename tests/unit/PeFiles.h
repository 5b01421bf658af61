#pragma once
// 64-bit DLL files as a linker lays them out, made up for the readers of plug-in files: headers,
// then one section at address 0x1000 (file offset 0x200) holding, in this order, the import
// descriptors and a zero one, each library's name table and address table (for a library with
// functions), the functions' hints and names, the libraries' names, and the export directory with
// its tables, names and the exported texts.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace hxza::test {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, static_cast<std::uint16_t>(value));
    put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}
inline void put64(Bytes& bytes, std::size_t at, std::uint64_t value) {
    put32(bytes, at, static_cast<std::uint32_t>(value));
    put32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

constexpr std::size_t peAt = 0x80;
constexpr std::size_t optionalAt = peAt + 4 + 20;
constexpr std::size_t optionalSize = 240;
constexpr std::size_t sectionAt = optionalAt + optionalSize;
constexpr std::size_t rawAt = 0x200;
constexpr std::uint32_t sectionAddress = 0x1000;
constexpr std::uint64_t byOrdinal = 1ull << 63;

struct Library {
    std::string name;
    std::vector<std::string> functions; // an empty name is an import by ordinal
};

struct Export {
    std::string name;
    std::string text;       // what its address holds, NUL-terminated
    bool forwarded = false; // its address lies inside the export directory, as a forwarder's does
};

struct PeFile {
    std::vector<Library> imports;
    std::vector<Export> exports;
    std::uint8_t linkerMajor = 2;
    std::uint8_t linkerMinor = 40;
};

inline Bytes build(const PeFile& pe) {
    Bytes section((pe.imports.size() + 1) * 20, 0);
    const auto here = [&] { return static_cast<std::uint32_t>(sectionAddress + section.size()); };
    const auto append = [&](const std::string& text) {
        const std::uint32_t address = here();
        section.insert(section.end(), text.begin(), text.end());
        section.push_back(0);
        return address;
    };
    const auto reserve = [&](std::size_t bytes) {
        const std::uint32_t address = here();
        section.resize(section.size() + bytes, 0);
        return address - sectionAddress;
    };

    std::vector<std::uint32_t> tables(pe.imports.size());
    for (std::size_t i = 0; i < pe.imports.size(); ++i) {
        const std::size_t count = pe.imports[i].functions.size();
        if (count != 0) {
            tables[i] = reserve(2 * (count + 1) * 8); // the name table, then the address table
            put32(section, i * 20 + 0, sectionAddress + tables[i]);
            put32(section, i * 20 + 16, sectionAddress + tables[i] + static_cast<std::uint32_t>((count + 1) * 8));
        }
    }
    for (std::size_t i = 0; i < pe.imports.size(); ++i) {
        const std::size_t count = pe.imports[i].functions.size();
        for (std::size_t f = 0; f < count; ++f) {
            const std::string& name = pe.imports[i].functions[f];
            std::uint64_t thunk = byOrdinal | (f + 1);
            if (!name.empty()) {
                thunk = here();
                section.push_back(0); // the hint
                section.push_back(0);
                append(name);
            }
            put64(section, tables[i] + f * 8, thunk);
            put64(section, tables[i] + (count + 1 + f) * 8, thunk);
        }
    }
    for (std::size_t i = 0; i < pe.imports.size(); ++i) {
        put32(section, i * 20 + 12, append(pe.imports[i].name));
    }

    std::uint32_t exportDirectory = 0;
    std::uint32_t exportSize = 0;
    if (!pe.exports.empty()) {
        const std::size_t count = pe.exports.size();
        const std::uint32_t directory = reserve(40);
        const std::uint32_t functions = reserve(count * 4);
        const std::uint32_t names = reserve(count * 4);
        const std::uint32_t ordinals = reserve(count * 2);
        put32(section, directory + 20, static_cast<std::uint32_t>(count));
        put32(section, directory + 24, static_cast<std::uint32_t>(count));
        put32(section, directory + 28, sectionAddress + functions);
        put32(section, directory + 32, sectionAddress + names);
        put32(section, directory + 36, sectionAddress + ordinals);
        for (std::size_t e = 0; e < count; ++e) {
            put32(section, names + e * 4, append(pe.exports[e].name));
            put16(section, ordinals + e * 2, static_cast<std::uint16_t>(e));
            if (pe.exports[e].forwarded) {
                put32(section, functions + e * 4, append(pe.exports[e].text));
            }
        }
        exportDirectory = sectionAddress + directory;
        exportSize = here() - exportDirectory;
        for (std::size_t e = 0; e < count; ++e) {
            if (!pe.exports[e].forwarded) {
                put32(section, functions + e * 4, append(pe.exports[e].text));
            }
        }
    }

    Bytes file(rawAt, 0);
    file.insert(file.end(), section.begin(), section.end());
    const auto rawSize = static_cast<std::uint32_t>(section.size());
    file[0] = 'M';
    file[1] = 'Z';
    put32(file, 0x3C, peAt);
    std::memcpy(&file[peAt], "PE\0\0", 4);
    put16(file, peAt + 4, 0x8664);                 // Machine: x64
    put16(file, peAt + 4 + 2, 1);                  // NumberOfSections
    put16(file, peAt + 4 + 16, optionalSize);      // SizeOfOptionalHeader
    put16(file, optionalAt, 0x20B);                // PE32+
    file[optionalAt + 2] = pe.linkerMajor;         // MajorLinkerVersion
    file[optionalAt + 3] = pe.linkerMinor;         // MinorLinkerVersion
    put32(file, optionalAt + 56, sectionAddress + rawSize); // SizeOfImage
    put32(file, optionalAt + 108, 16);             // NumberOfRvaAndSizes
    put32(file, optionalAt + 112, exportDirectory); // export directory
    put32(file, optionalAt + 112 + 4, exportSize);
    put32(file, optionalAt + 112 + 8, sectionAddress); // import directory
    put32(file, optionalAt + 112 + 12, static_cast<std::uint32_t>((pe.imports.size() + 1) * 20));
    std::memcpy(&file[sectionAt], ".idata", 6);
    put32(file, sectionAt + 8, rawSize);
    put32(file, sectionAt + 12, sectionAddress);
    put32(file, sectionAt + 16, rawSize);
    put32(file, sectionAt + 20, rawAt);
    return file;
}

// The file as the system maps it: the headers at the start, then the section at its address.
inline Bytes mapped(const Bytes& file) {
    Bytes image(sectionAddress + file.size() - rawAt, 0);
    std::memcpy(image.data(), file.data(), rawAt);
    std::memcpy(image.data() + sectionAddress, file.data() + rawAt, file.size() - rawAt);
    return image;
}

} // namespace hxza::test
