// The order in which the loader takes a folder's patch files and plug-ins: by name compared
// case-insensitively, as Windows lists a folder of NTFS, on every file system.

#include "core/FolderFiles.h"

#include "TestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using FolderFiles = hxza::test::TempDirTest;

TEST_F(FolderFiles, FilesComeByNameIgnoringCaseAndFoldersApart) {
    fs::create_directory("mods");
    // Created in an order of their own; the listing's order is the file system's.
    for (const char* name : {"b.txt", "Z.txt", "a_b.txt", "ab.txt", "A.txt", "a.txt", "9.txt", "10.txt", "~x.txt"}) {
        hxza::test::writeFile(fs::path("mods") / name, "");
    }
    fs::create_directory("mods/Sub");
    fs::create_directory("mods/other");

    std::vector<std::string> files;
    std::vector<std::string> others;
    const hxza::FolderWalk walk = hxza::forEachRegularFile(
        "mods", [&](const fs::path& file) { files.push_back(file.filename().string()); },
        [](const hxza::FolderTrouble& trouble) { ADD_FAILURE() << trouble.path; },
        [&](const fs::path& other) { others.push_back(other.filename().string()); });

    EXPECT_EQ(walk, hxza::FolderWalk::Walked);
    // Upper case decides: "_" (0x5F) comes after the letters, "~" after "_"; digits one by one
    // ("10" before "9"); names equal but for case by their characters ("A" before "a").
    EXPECT_EQ(files, (std::vector<std::string>{"10.txt", "9.txt", "A.txt", "a.txt", "ab.txt", "a_b.txt", "b.txt",
                                               "Z.txt", "~x.txt"}));
    EXPECT_EQ(others, (std::vector<std::string>{"other", "Sub"}));
}

TEST(FolderOrder, ComparesNamesNotFolders) {
    const struct {
        const char* a;
        const char* b;
        bool aFirst;
    } rows[] = {
        {"x/B.dll", "y/a.dll", false},
        {"y/a.dll", "x/B.dll", true},
        {"A.dll", "a.dll", true},
        {"a.dll", "A.dll", false},
        {"a.dll", "a.dll", false},
        {"plugin.dll", "plugin.dll.txt", true},
        {"Plugin2.dll", "plugin10.dll", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        EXPECT_EQ(hxza::comesFirst(row.a, row.b), row.aFirst);
    }
}

TEST_F(FolderFiles, MissingFolder) {
    int calls = 0;
    EXPECT_EQ(hxza::forEachRegularFile(
                  "nothing", [&](const fs::path&) { ++calls; }, [&](const hxza::FolderTrouble&) { ++calls; },
                  [&](const fs::path&) { ++calls; }),
              hxza::FolderWalk::Missing);
    EXPECT_EQ(calls, 0);
}

} // namespace
