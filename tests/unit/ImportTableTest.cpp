// The import table reader that names a plug-in's missing library: what it reads from a DLL file,
// and that a damaged file gives nothing rather than a read outside it.

#include "PeFiles.h"

#include "core/ImportTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace hxza::test;
using Names = std::optional<std::vector<std::string>>;

// A file importing `imports`, none of their functions named: the descriptors, then the names.
Bytes dll(const std::vector<std::string>& imports) {
    PeFile pe;
    for (const std::string& name : imports) {
        pe.imports.push_back({name, {}});
    }
    return build(pe);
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

// ---- Functions, exports and the linker: what tells a plug-in's C++ ABI and a module's allocator --

const PeFile runtimeUser = {
    {{"KERNEL32.dll", {"HeapAlloc", "", "GetProcessHeap"}}, {"api-ms-win-crt-heap-l1-1-0.dll", {"malloc", "free"}}},
    {{"hxzaPluginAbi", "msvc"}, {"getPlugin", "\x48\x8B\xC1"}, {"forwarded", "OTHER.dll.f", true}},
    14,
    30,
};

// Each function with the address of its entry in the library's import address table, which lies
// after the library's name table (8 bytes a function, and a zero entry closing each table).
std::vector<hxza::ImportedLibrary> expectedImports() {
    const std::uint32_t kernelSlots = sectionAddress + 3 * 20 + 4 * 8;
    const std::uint32_t heapSlots = sectionAddress + 3 * 20 + 8 * 8 + 3 * 8;
    return {{"KERNEL32.dll", {{"HeapAlloc", kernelSlots}, {"", kernelSlots + 8}, {"GetProcessHeap", kernelSlots + 16}}},
            {"api-ms-win-crt-heap-l1-1-0.dll", {{"malloc", heapSlots}, {"free", heapSlots + 8}}}};
}

TEST(PeImage, ReadsEachImportedFunctionWithItsSlotInTheFileAndInTheMappedModule) {
    const Bytes file = build(runtimeUser);
    Bytes module = mapped(file);
    // A loaded module's address table holds bound addresses; the names come from the name table.
    const auto slots = hxza::PeImage::read(file.data(), file.size())->imports(true);
    ASSERT_TRUE(slots.has_value());
    for (const hxza::ImportedLibrary& library : *slots) {
        for (const hxza::ImportedFunction& function : library.functions) {
            put64(module, function.slot, 0x7FF812345678);
        }
    }
    const std::pair<hxza::ImageLayout, const Bytes*> layouts[] = {{hxza::ImageLayout::File, &file},
                                                                  {hxza::ImageLayout::Mapped, &module}};
    for (const auto& [layout, bytes] : layouts) {
        const auto image = hxza::PeImage::read(bytes->data(), bytes->size(), layout);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->imports(true), std::optional(expectedImports()));
        EXPECT_EQ(image->imports(false)->size(), 2u);
        EXPECT_EQ(image->linkerMajor(), 14);
        EXPECT_EQ(image->linkerMinor(), 30);
        EXPECT_EQ(image->exportedText("hxzaPluginAbi", 32), std::optional<std::string>("msvc"));
    }
}

TEST(PeImage, ExportedTextIsTheNulTerminatedTextAtTheExportsAddress) {
    const Bytes file = build(runtimeUser);
    const auto image = hxza::PeImage::read(file.data(), file.size());
    ASSERT_TRUE(image.has_value());
    const struct {
        const char* name;
        std::size_t maxBytes;
        std::optional<std::string> text;
    } rows[] = {
        {"hxzaPluginAbi", 32, "msvc"},
        {"hxzaPluginAbi", 4, "msvc"},
        {"hxzaPluginAbi", 3, std::nullopt},          // no NUL within the limit
        {"getPlugin", 32, "\x48\x8B\xC1"},
        {"hxzaPluginAb", 32, std::nullopt},          // names are compared whole
        {"hxzaPluginAbiX", 32, std::nullopt},
        {"forwarded", 32, std::nullopt},             // a forwarder names another library's function
        {"missing", 32, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(image->exportedText(row.name, row.maxBytes), row.text) << row.name << " " << row.maxBytes;
    }
    const Bytes module = mapped(file);
    EXPECT_EQ(hxza::PeImage::read(module.data(), module.size(), hxza::ImageLayout::Mapped)
                  ->exportedText("hxzaPluginAbi", 32),
              std::optional<std::string>("msvc"));
}

// A function table or an export table that leaves the file is damage, never read past.
TEST(PeImage, DamagedFunctionAndExportTablesGiveNothing) {
    const Bytes good = build(runtimeUser);
    const std::size_t exportDirectory = optionalAt + 112;
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        bool importsRead;
        bool exportRead;
    } rows[] = {
        {"name table outside every section", [](Bytes& f) { put32(f, rawAt + 0, 0x9000); }, false, true},
        {"name table at the section's last bytes",
         [](Bytes& f) { put32(f, rawAt + 20 + 0, sectionAddress + static_cast<std::uint32_t>(f.size() - rawAt) - 8); },
         false, true},
        {"function name outside every section", [](Bytes& f) { put64(f, rawAt + 3 * 20, 0x9000); }, false, true},
        {"export directory outside every section", [=](Bytes& f) { put32(f, exportDirectory, 0x9000); }, true, false},
        {"export names past the section", [=](Bytes& f) {
             const std::size_t directory = rawAt + (f[exportDirectory] | f[exportDirectory + 1] << 8) - sectionAddress;
             put32(f, directory + 24, 0x10000);
         }, true, false},
    };
    for (const auto& row : rows) {
        Bytes file = good;
        row.damage(file);
        const auto image = hxza::PeImage::read(file.data(), file.size());
        ASSERT_TRUE(image.has_value()) << row.what;
        EXPECT_EQ(image->imports(true).has_value(), row.importsRead) << row.what;
        EXPECT_EQ(image->imports(false).has_value(), true) << row.what << ": the libraries' names are whole";
        EXPECT_EQ(image->exportedText("hxzaPluginAbi", 32).has_value(), row.exportRead) << row.what;
    }
}

} // namespace
