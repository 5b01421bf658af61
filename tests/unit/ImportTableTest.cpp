// The import table reader that names a plug-in's missing library: what it reads from a DLL file,
// and that a damaged file gives nothing rather than a read outside it.

#include "core/ImportTable.h"
#include "core/PluginImports.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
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

// ---------------------------------------------------------------------------------------------
// Following imports: which libraries a plug-in needs that are not found

// A set of DLL files in the working directory, and where a library is found: a file here (its
// imports followed), the system's (not followed), or nowhere.
struct Libraries {
    std::map<std::string, std::vector<std::string>> files; // name -> what it imports
    std::vector<std::string> system;
};

using Chains = std::vector<hxza::ImportChain>;

struct WalkRow {
    const char* what;
    Libraries libraries; // the plug-in is "plugin.dll"
    std::size_t maxChains;
    Chains chains;
};

using ImportWalk = hxza::test::TempDirTest;

TEST_F(ImportWalk, FollowsFoundLibrariesToEveryOneNotFound) {
    const WalkRow rows[] = {
        {"all found", {{{"plugin.dll", {"a.dll", "sys.dll"}}, {"a.dll", {"sys.dll"}}}, {"sys.dll"}}, 9, {}},
        {"one missing", {{{"plugin.dll", {"sys.dll", "gone.dll"}}}, {"sys.dll"}}, 9, {{"gone.dll"}}},
        {"missing below a found one",
         {{{"plugin.dll", {"a.dll"}}, {"a.dll", {"sys.dll", "gone.dll"}}}, {"sys.dll"}},
         9,
         {{"a.dll", "gone.dll"}}},
        {"every missing one, in import order",
         {{{"plugin.dll", {"a.dll", "first.dll", "b.dll"}}, {"a.dll", {"deep.dll"}}, {"b.dll", {"last.dll"}}}, {}},
         9,
         {{"a.dll", "deep.dll"}, {"first.dll"}, {"b.dll", "last.dll"}}},
        {"the first only", {{{"plugin.dll", {"one.dll", "two.dll"}}}, {}}, 1, {{"one.dll"}}},
        {"a system library is not looked into", {{{"plugin.dll", {"sys.dll"}}, {"sys.dll", {"gone.dll"}}}, {"sys.dll"}},
         9, {}},
        {"each name once, whatever its case",
         {{{"plugin.dll", {"Gone.dll", "a.dll"}}, {"a.dll", {"GONE.DLL", "plugin.dll"}}}, {}},
         9,
         {{"Gone.dll"}}},
        {"a cycle ends", {{{"plugin.dll", {"a.dll"}}, {"a.dll", {"b.dll"}}, {"b.dll", {"a.dll", "x.dll"}}}, {}}, 9,
         {{"a.dll", "b.dll", "x.dll"}}},
        {"four libraries deep at most",
         {{{"plugin.dll", {"1.dll"}},
           {"1.dll", {"2.dll"}},
           {"2.dll", {"3.dll"}},
           {"3.dll", {"4.dll"}},
           {"4.dll", {"5.dll", "below4.dll"}},
           {"5.dll", {"below5.dll"}}},
          {}},
         9,
         {{"1.dll", "2.dll", "3.dll", "4.dll", "below4.dll"}}},
        {"an unreadable library is not followed", {{{"plugin.dll", {"broken.dll"}}}, {}}, 9, {}},
    };
    for (const WalkRow& row : rows) {
        std::filesystem::remove_all("dlls");
        std::filesystem::create_directory("dlls");
        for (const auto& [name, imports] : row.libraries.files) {
            const Bytes file = dll(imports);
            hxza::test::writeFile(std::filesystem::path("dlls") / name, std::string(file.begin(), file.end()));
        }
        hxza::test::writeFile("dlls/broken.dll", "MZ, but no more");
        const hxza::LibraryFinder find = [&](const std::string& name) -> hxza::FoundLibrary {
            if (std::find(row.libraries.system.begin(), row.libraries.system.end(), name) != row.libraries.system.end()) {
                return {true, {}};
            }
            const std::filesystem::path file = std::filesystem::path("dlls") / name;
            return std::filesystem::exists(file) ? hxza::FoundLibrary{true, file} : hxza::FoundLibrary{};
        };
        EXPECT_EQ(hxza::unfoundImports("dlls/plugin.dll", find, row.maxChains), row.chains) << row.what;
    }
    EXPECT_EQ(hxza::unfoundImports("dlls/none.dll", [](const std::string&) { return hxza::FoundLibrary{}; }, 9),
              Chains{})
        << "a plug-in file that cannot be read";
}

// A plug-in's own DLLs go into the folder of its name, beside it; API sets are the system's.
TEST(PluginImports, NamesTheOwnLibraryFolderAndApiSets) {
    EXPECT_EQ(hxza::ownLibraryFolder("game/plugins/Econ.dll"), std::filesystem::path("game/plugins/Econ"));
    EXPECT_EQ(hxza::ownLibraryFolder("plugins/my.plugin.dll"), std::filesystem::path("plugins/my.plugin"));
    EXPECT_TRUE(hxza::isApiSet("api-ms-win-crt-runtime-l1-1-0.dll"));
    EXPECT_TRUE(hxza::isApiSet("API-MS-Win-Core-Synch-L1-2-0.dll"));
    EXPECT_TRUE(hxza::isApiSet("ext-ms-win-ntuser-window-l1-1-0.dll"));
    EXPECT_FALSE(hxza::isApiSet("KERNEL32.dll"));
    EXPECT_FALSE(hxza::isApiSet("apis.dll"));
}

} // namespace
