// The import table reader that names a plug-in's missing library: what it reads from a DLL file,
// and that a damaged file gives nothing rather than a read outside it.

#include "PeFiles.h"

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

using namespace hxza::test;
using Names = std::optional<std::vector<std::string>>;

// A file importing `imports`, none of their functions named: the descriptors, then the names.
Bytes dll(const std::vector<std::string>& imports) {
    // Each name becomes an import with an empty function list, so the built file holds only the
    // import descriptors and the libraries' names, in the order given.
    PeFile pe;
    for (const std::string& name : imports) {
        pe.imports.push_back({name, {}});
    }
    return build(pe);
}

// Gives the names of the imported libraries read from the whole buffer, or std::nullopt when the
// file cannot be read whole. An image with no imports gives an empty list, not std::nullopt.
Names read(const Bytes& file) {
    return hxza::importedLibraries(file.data(), file.size());
}

// Shared by the tests below; the offsets computed in the damage test rely on "KERNEL32.dll" coming
// first.
const std::vector<std::string> twoImports = {"KERNEL32.dll", "libstdc++-6.dll"};

TEST(ImportTable, NamesTheImportsInTheirOrder) {
    // Order is kept as the descriptors list it. No imports gives an empty list. A 255-byte name is
    // still read; the damage test below shows that 256 bytes are refused.
    EXPECT_EQ(read(dll(twoImports)), Names(twoImports));
    EXPECT_EQ(read(dll({})), Names(std::vector<std::string>{}));
    EXPECT_EQ(read(dll({std::string(255, 'n')})), Names(std::vector<std::string>{std::string(255, 'n')}));
}

TEST(ImportTable, AnImageWithoutAnImportDirectoryImportsNothing) {
    // Zeroing the address of the import directory entry, which the damage rows also write, means
    // the image has no import directory.
    Bytes noAddress = dll(twoImports);
    put32(noAddress, optionalAt + 112 + 8, 0);
    Bytes fewDirectories = dll(twoImports);
    // The second build claims a single data directory, so the import directory lies beyond the
    // ones the header counts; both cases must read as "imports nothing".
    put32(fewDirectories, optionalAt + 108, 1);
    for (const Bytes& file : {noAddress, fewDirectories}) {
        EXPECT_EQ(read(file), Names(std::vector<std::string>{}));
    }
}

// Each row damages one thing the reader relies on; none may be read past, and none is guessed.
TEST(ImportTable, AFileItCannotReadWholeGivesNothing) {
    // Every damage row starts from this file, so a row's std::nullopt comes from its one change
    // alone.
    const Bytes good = dll(twoImports);
    // Offset of the second library's name: the descriptors come first, three of 20 bytes each (two
    // imports and the closing zero), then "KERNEL32.dll" and its NUL. That is rawAt + 60 + 13 =
    // rawAt + 73.
    const std::size_t secondName = rawAt + 3 * 20 + twoImports[0].size() + 1;
    const struct {
        const char* what;
        // Changes the file's bytes in place; a row may also swap the whole file, as the 256-byte
        // name row does.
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
    // Asserting the undamaged result first means a std::nullopt in the loop cannot come from a
    // file that was never readable.
    ASSERT_EQ(read(good), Names(twoImports));
    for (const auto& row : rows) {
        // A fresh copy for each row keeps each row's damage from reaching the next.
        Bytes file = good;
        row.damage(file);
        EXPECT_EQ(read(file), std::nullopt) << row.what;
    }
    // Every prefix shorter than the file, from zero bytes up, must give std::nullopt, so each
    // field the reader takes is checked against the given size and not against offsets found
    // inside the file.
    for (std::size_t size = 0; size < good.size(); ++size) {
        EXPECT_EQ(hxza::importedLibraries(good.data(), size), std::nullopt) << "cut to " << size << " bytes";
    }
}

// ---------------------------------------------------------------------------------------------
// Following imports: which libraries a plug-in needs that are not found

// A set of DLL files in the working directory, and where a library is found: a file here (its
// imports followed), the system's (not followed), or nowhere.
struct Libraries {
    // Each entry is written into "dlls" as a DLL built by dll(), so its imports are followed when
    // it is found.
    std::map<std::string, std::vector<std::string>> files; // name -> what it imports
    // A name listed here is found but has no path, so the walk does not look into it.
    std::vector<std::string> system;
};

using Chains = std::vector<hxza::ImportChain>;

struct WalkRow {
    const char* what;
    Libraries libraries; // the plug-in is "plugin.dll"
    // Passed to unfoundImports as the most chains it may return; the "the first only" row uses 1
    // and gets just the first missing library.
    std::size_t maxChains;
    // Each chain runs through the found libraries leading to one library that is not found, and
    // ends with that library.
    Chains chains;
};

using ImportWalk = hxza::test::TempDirTest;

TEST_F(ImportWalk, FollowsFoundLibrariesToEveryOneNotFound) {
    // The rows show the walk's rules: missing libraries come in import order; each name is
    // reported once whatever its case; a cycle stops; a chain holds at most four found libraries,
    // so 5.dll, though found, is not looked into; a found file that is not a readable DLL is
    // neither followed nor reported.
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
    // The folder is emptied for each row so that files from an earlier row cannot be found in a
    // later one.
    for (const WalkRow& row : rows) {
        std::filesystem::remove_all("dlls");
        std::filesystem::create_directory("dlls");
        for (const auto& [name, imports] : row.libraries.files) {
            const Bytes file = dll(imports);
            hxza::test::writeFile(std::filesystem::path("dlls") / name, std::string(file.begin(), file.end()));
        }
        // Written for every row but imported only by the last row. The finder reports it found,
        // with a path, yet reading it fails.
        hxza::test::writeFile("dlls/broken.dll", "MZ, but no more");
        // Three outcomes: a system name is found with an empty path, a file in "dlls" is found
        // with its path, and any other name gives a default FoundLibrary, which is "not found".
        const hxza::LibraryFinder find = [&](const std::string& name) -> hxza::FoundLibrary {
            if (std::find(row.libraries.system.begin(), row.libraries.system.end(), name) != row.libraries.system.end()) {
                return {true, {}};
            }
            const std::filesystem::path file = std::filesystem::path("dlls") / name;
            return std::filesystem::exists(file) ? hxza::FoundLibrary{true, file} : hxza::FoundLibrary{};
        };
        // The plug-in itself is read from its file, not through the finder.
        EXPECT_EQ(hxza::unfoundImports("dlls/plugin.dll", find, row.maxChains), row.chains) << row.what;
    }
    // A plug-in that cannot be read gives no chains rather than failing.
    EXPECT_EQ(hxza::unfoundImports("dlls/none.dll", [](const std::string&) { return hxza::FoundLibrary{}; }, 9),
              Chains{})
        << "a plug-in file that cannot be read";
}

// A plug-in's own DLLs go into the folder of its name, beside it; API sets are the system's.
TEST(PluginImports, NamesTheOwnLibraryFolderAndApiSets) {
    // Only the last extension is dropped: "my.plugin.dll" gives the folder "my.plugin" beside the
    // file.
    EXPECT_EQ(hxza::ownLibraryFolder("game/plugins/Econ.dll"), std::filesystem::path("game/plugins/Econ"));
    EXPECT_EQ(hxza::ownLibraryFolder("plugins/my.plugin.dll"), std::filesystem::path("plugins/my.plugin"));
    // The tests expect both the "api-ms-win-" and the "ext-ms-win-" forms to count, in any case,
    // while a name that merely starts with "api" does not.
    EXPECT_TRUE(hxza::isApiSet("api-ms-win-crt-runtime-l1-1-0.dll"));
    EXPECT_TRUE(hxza::isApiSet("API-MS-Win-Core-Synch-L1-2-0.dll"));
    EXPECT_TRUE(hxza::isApiSet("ext-ms-win-ntuser-window-l1-1-0.dll"));
    EXPECT_FALSE(hxza::isApiSet("KERNEL32.dll"));
    EXPECT_FALSE(hxza::isApiSet("apis.dll"));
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
    // The descriptors (two libraries and a zero entry, 20 bytes each) come first, then KERNEL32's
    // name table of four 8-byte entries (three functions and a closing zero), so its address table
    // starts at sectionAddress + 60 + 32.
    const std::uint32_t kernelSlots = sectionAddress + 3 * 20 + 4 * 8;
    // After the descriptors come KERNEL32's name table and address table, 4 × 8 bytes each, then
    // the heap library's name table of 3 × 8 bytes (two functions and a zero), so its address
    // table starts at sectionAddress + 60 + 64 + 24.
    const std::uint32_t heapSlots = sectionAddress + 3 * 20 + 8 * 8 + 3 * 8;
    // The empty function name is kept in its place and still takes the middle slot, kernelSlots +
    // 8.
    return {{"KERNEL32.dll", {{"HeapAlloc", kernelSlots}, {"", kernelSlots + 8}, {"GetProcessHeap", kernelSlots + 16}}},
            {"api-ms-win-crt-heap-l1-1-0.dll", {{"malloc", heapSlots}, {"free", heapSlots + 8}}}};
}

TEST(PeImage, ReadsEachImportedFunctionWithItsSlotInTheFileAndInTheMappedModule) {
    // The same image is read twice, once in its file layout and once in the layout mapped() gives
    // it.
    const Bytes file = build(runtimeUser);
    Bytes module = mapped(file);
    // A loaded module's address table holds bound addresses; the names come from the name table.
    const auto slots = hxza::PeImage::read(file.data(), file.size())->imports(true);
    ASSERT_TRUE(slots.has_value());
    for (const hxza::ImportedLibrary& library : *slots) {
        for (const hxza::ImportedFunction& function : library.functions) {
            // After this write, names can only come out right if they are read from the name
            // table, as in a module whose imports have been bound.
            put64(module, function.slot, 0x7FF812345678);
        }
    }
    const std::pair<hxza::ImageLayout, const Bytes*> layouts[] = {{hxza::ImageLayout::File, &file},
                                                                  {hxza::ImageLayout::Mapped, &module}};
    for (const auto& [layout, bytes] : layouts) {
        const auto image = hxza::PeImage::read(bytes->data(), bytes->size(), layout);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->imports(true), std::optional(expectedImports()));
        // With false, only the libraries are required here, two of them, and not their functions.
        EXPECT_EQ(image->imports(false)->size(), 2u);
        EXPECT_EQ(image->linkerMajor(), 14);
        EXPECT_EQ(image->linkerMinor(), 30);
        // The export lookup must give the same text in both layouts.
        EXPECT_EQ(image->exportedText("hxzaPluginAbi", 32), std::optional<std::string>("msvc"));
    }
}

// maxBytes bounds how far the reader looks for the text's NUL: "msvc", four characters, is read
// with a limit of 4 but not of 3.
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
    // The mapped copy must give the same text through its own layout.
    const Bytes module = mapped(file);
    EXPECT_EQ(hxza::PeImage::read(module.data(), module.size(), hxza::ImageLayout::Mapped)
                  ->exportedText("hxzaPluginAbi", 32),
              std::optional<std::string>("msvc"));
}

// A function table or an export table that leaves the file is damage, never read past.
TEST(PeImage, DamagedFunctionAndExportTablesGiveNothing) {
    const Bytes good = build(runtimeUser);
    // The first data directory entry, which the rows below treat as the export directory.
    const std::size_t exportDirectory = optionalAt + 112;
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        // Whether imports(true), which also reads each function's name and slot, still gives a
        // value after the damage.
        bool importsRead;
        // Whether the "hxzaPluginAbi" export can still be read after the damage.
        bool exportRead;
    } rows[] = {
        {"name table outside every section", [](Bytes& f) { put32(f, rawAt + 0, 0x9000); }, false, true},
        {"name table at the section's last bytes",
         [](Bytes& f) { put32(f, rawAt + 20 + 0, sectionAddress + static_cast<std::uint32_t>(f.size() - rawAt) - 8); },
         false, true},
        {"function name outside every section", [](Bytes& f) { put64(f, rawAt + 3 * 20, 0x9000); }, false, true},
        {"export directory outside every section", [=](Bytes& f) { put32(f, exportDirectory, 0x9000); }, true, false},
        {"export names past the section", [=](Bytes& f) {
             // Reads the low two bytes of the export directory's address, little-endian, and turns
             // that address into a file offset by its distance from sectionAddress past rawAt.
             const std::size_t directory = rawAt + (f[exportDirectory] | f[exportDirectory + 1] << 8) - sectionAddress;
             // Writes 0x10000 into the field 24 bytes into that directory, which carries the
             // export names past the section.
             put32(f, directory + 24, 0x10000);
         }, true, false},
    };
    for (const auto& row : rows) {
        Bytes file = good;
        row.damage(file);
        const auto image = hxza::PeImage::read(file.data(), file.size());
        // No row damages the headers, so the image must still be read; only the table named in the
        // row may fail.
        ASSERT_TRUE(image.has_value()) << row.what;
        EXPECT_EQ(image->imports(true).has_value(), row.importsRead) << row.what;
        // Every row leaves the library descriptors and names whole, so the list without functions
        // is still read, even when a function table is damaged.
        EXPECT_EQ(image->imports(false).has_value(), true) << row.what << ": the libraries' names are whole";
        EXPECT_EQ(image->exportedText("hxzaPluginAbi", 32).has_value(), row.exportRead) << row.what;
    }
}

} // namespace
