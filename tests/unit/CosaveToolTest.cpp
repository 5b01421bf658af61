/*
 * Tests for the cosave command-line tool: each test builds a cosave in a temporary folder, runs
 * the tool in process through `run`, and compares its exit code and printed text. Well-formed
 * files come from the loader's own `CosaveRegistry` through `cosaveOf`, so they match what the
 * loader writes. Malformed or unusual layouts come from `handCosave`, which fills in the header
 * and entry table byte by byte. `squeezed`, `hasLine` and `cellEnd` compare the `info` table by
 * cell contents and alignment rather than exact spacing. Every test writes `save.bin` into the
 * temporary folder set up by `TempDirTest`.
 */
#include "CosaveTool.h"
#include "TestSupport.h"

#include "cosave/CosaveRegistry.h"
#include "cosave/CustomSections.h"

#include <HXZAModLoader/ModLoader.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hxza::test::readFile;
using hxza::test::splitLines;
using hxza::test::writeFile;
using Payloads = std::map<std::string, ByteVector>;

// Exit code and the two captured streams of one tool run, so a test can check each separately.
struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

ToolRun run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    // Runs the tool with string streams instead of the console, so no process is spawned and
    // output is inspected as text.
    const int code = hxza::tools::runCosaveTool(args, out, err);
    return {code, out.str(), err.str()};
}

// The file the loader itself writes for these payloads.
std::string cosaveOf(const Payloads& payloads) {
    // Each payload gets a loader callback that does nothing and a saver that returns a copy of the
    // payload. `collectSections` must run before `buildImage` so the saved payloads are in the
    // registry when the image is laid out.
    CosaveRegistry registry;
    for (const auto& [name, payload] : payloads) {
        registry.registerSection(name, [](ByteVector) {}, [payload] { return payload; });
    }
    registry.collectSections();
    const ByteVector image = registry.buildImage();
    return std::string(image.begin(), image.end());
}

ByteVector bytes(std::initializer_list<std::uint32_t> words) {
    // Appends each word's four bytes in host memory order. The expected hex strings below, such as
    // "0d0c0b0a" for 0x0A0B0C0D, assume a little-endian host.
    ByteVector out;
    for (const std::uint32_t word : words) {
        const auto* at = reinterpret_cast<const std::uint8_t*>(&word);
        out.insert(out.end(), at, at + 4);
    }
    return out;
}

// A scan entry packs id and value into one little-endian word.
std::uint32_t scan(std::uint16_t id, std::uint16_t value) {
    // Id in the low half, value in the high half: scan(5, 100) is 5 + 100 * 65536 = 6553605.
    return id | std::uint32_t(value) << 16;
}

ByteVector flagStores() {
    CustomFlags quest{};
    std::memcpy(quest.name, "quest", 5);
    // Each flags word holds 32 flags, with bit b of word w being flag 32 * w + b. So 0x21 sets
    // bits 0 and 5, and bit 31 of word 31 is flag 31 * 32 + 31 = 1023.
    quest.flags[0] = 0x21;            // flags 0 and 5
    quest.flags[31] = 0x80000000;     // flag 1023
    return hxza::cosave::writeStores(std::map<std::string, CustomFlags>{{"quest", quest}});
}

ByteVector workStores() {
    CustomWork stats{};
    std::memcpy(stats.name, "stats", 5);
    // 42 read as a float is a denormal, shown as 5.9e-44 in the JSON. Cells left at zero are
    // expected to be omitted.
    stats.cells[0] = 42;
    stats.cells[3] = 0x3FC00000;      // 1.5f
    stats.cells[7] = -1077936128;     // 0xBFC00000, -1.5f
    stats.cells[255] = 0x7FC00000;    // a NaN
    return hxza::cosave::writeStores(std::map<std::string, CustomWork>{{"stats", stats}});
}

using CosaveToolTest = hxza::test::TempDirTest;

// ---------------------------------------------------------------------------------------------
// json: the built-in sections decoded

TEST_F(CosaveToolTest, JsonDecodesEachBuiltinSection) {
    // One case per section payload: fragments that must occur in that section's JSON, and
    // fragments that must not.
    struct Row {
        std::string section;
        ByteVector payload;
        std::vector<std::string> present; // fragments of the section's JSON
        std::vector<std::string> absent;
    };
    const std::vector<Row> rows = {
        {"scanDataZA", bytes({3, 1, scan(5, 100), scan(0, 9), scan(12, 200)}),
         {R"("count": 3, "version": 1, "skipped": false)", R"({"id": 5, "value": 100})", R"({"id": 12, "value": 200})",
          "id 0, which the loader skips: 1"},
         {R"("id": 0)"}},
        {"scanDataZA", bytes({1, 0, scan(5, 100)}),
         {R"("version": 0, "skipped": true, "entries": [])", "version 0 ZA scan data"},
         {R"("id": 5)"}},
        {"scanDataZB", bytes({1, 0, scan(5, 100)}),
         {R"("version": 0, "skipped": false)", R"({"id": 5, "value": 100})"},
         {}},
        {"scanDataZB", bytes({9, 1, scan(7, 3), scan(8, 4)}),
         {R"({"id": 7, "value": 3})", R"({"id": 8, "value": 4})", "count claims 9 entries but the payload holds 2"},
         {}},
        {"seenData", bytes({2, 0, 42, 1, 0xFFFFFFFD, 0x0A0B0C0D, 0xEEEEEEEE}),
         {R"("count": 2)", R"({"id": 42, "data": "01000000"})", R"({"id": -3, "data": "0d0c0b0a"})",
          "the last 4 bytes are not read"},
         {}},
        {"seenData", ByteVector{1, 2, 3}, {"shorter than its 8-byte header"}, {R"("id")"}},
        {"customFlags", flagStores(), {R"({"name": "quest", "flags": [0, 5, 1023]})"}, {}},
        {"customWork", workStores(),
         {R"({"index": 0, "int": 42, "float": 5.9e-44})", R"({"index": 3, "int": 1069547520, "float": 1.5})",
          R"({"index": 7, "int": -1077936128, "float": -1.5})", R"({"index": 255, "int": 2143289344, "float": null})"},
         {R"("index": 1,)"}},
        {"slotBinding", bytes({1, 843568, 0x89ABCDEF, 0x01234567}),
         {R"({"length": 16, "version": 1, "dataLength": 843568, "dataHash": "0123456789abcdef"})"},
         {"notes"}},
        {"slotBinding", bytes({2, 843568, 0, 0}), {R"("hex": "02000000)", "it loads the data file unchecked"}, {}},
        {"slotBinding", ByteVector{}, {R"({"length": 0, "hex": "")", "it loads the data file unchecked"}, {}},
        {"myPlugin", ByteVector{0x00, 0xFF, 0x7F}, {R"({"length": 3, "hex": "00ff7f"})"}, {}},
    };
    for (const Row& row : rows) {
        // The trace names the section and its first fragment, because several rows share a section
        // name.
        SCOPED_TRACE(row.section + " " + row.present.front());
        // A second section, "other", is written alongside the one under test.
        writeFile("save.bin", cosaveOf({{row.section, row.payload}, {"other", ByteVector(3, 1)}}));
        const ToolRun json = run({"json", "save.bin"});
        ASSERT_EQ(json.code, 0) << json.err;
        EXPECT_NE(json.out.find(R"("accepted": true)"), std::string::npos);
        const std::size_t begin = json.out.find("\"" + row.section + "\": {");
        ASSERT_NE(begin, std::string::npos) << json.out;
        // The section's text runs from its key to the next line that starts a key at the same
        // four-space indent. If no such line follows, `find` returns npos and `substr` takes the
        // rest of the output.
        const std::string section = json.out.substr(begin, json.out.find("\n    \"", begin + 1) - begin);
        for (const auto& fragment : row.present) {
            EXPECT_NE(section.find(fragment), std::string::npos) << fragment << " in\n" << section;
        }
        for (const auto& fragment : row.absent) {
            EXPECT_EQ(section.find(fragment), std::string::npos) << fragment << " in\n" << section;
        }
    }
}

TEST_F(CosaveToolTest, JsonEscapesNameBytes) {
    writeFile("save.bin", cosaveOf({{std::string("a\"b\\c\x01\xff", 7), ByteVector{}}}));
    const ToolRun json = run({"json", "save.bin"});
    ASSERT_EQ(json.code, 0);
    EXPECT_NE(json.out.find(R"("name": "a\"b\\c\u0001\u00ff")"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(R"("a\"b\\c\u0001\u00ff": {"length": 0, "hex": ""})"), std::string::npos) << json.out;
}

// ---------------------------------------------------------------------------------------------
// info: the header and entry table

// Runs of spaces as one: the rows' contents, whatever the column widths.
std::string squeezed(const std::string& line) {
    // Collapsing space runs lets expected rows be written with single spaces, independent of
    // column widths.
    return std::regex_replace(line, std::regex(" +"), " ");
}

bool hasLine(const std::string& text, const std::string& line) {
    for (const std::string& candidate : splitLines(text)) {
        if (squeezed(candidate) == line) {
            return true;
        }
    }
    return false;
}

// Where the n-th blank-separated cell of a line ends.
std::size_t cellEnd(const std::string& line, int n) {
    // Skips leading spaces, then finds the next space, n + 1 times. The result is the index just
    // past cell n (0-based), or npos if the line has fewer cells.
    std::size_t end = 0;
    for (int i = 0; i <= n; ++i) {
        end = line.find(' ', line.find_first_not_of(' ', end));
    }
    return end;
}

TEST_F(CosaveToolTest, InfoListsEveryEntryWithItsPadding) {
    // Three entries: the payloads start at 16 + 3 * 32 = 112.
    writeFile("save.bin", cosaveOf({{"a", ByteVector(5, 1)}, {"b", {}}, {"c", ByteVector(1056, 2)}}));
    const ToolRun info = run({"info", "save.bin"});
    ASSERT_EQ(info.code, 0) << info.err;
    const std::vector<std::string> expected = {
        "File save.bin",
        "Size 1184 bytes (1.2 KiB)",
        "Version 1",
        "Entries 3",
        "Sections 3",
        "",
        "# Name Offset Length Padding Version Note",
        "0 a 112 5 B 11 16843009",
        "1 b 128 0 B 0",
        "2 c 128 1056 B (1.0 KiB) 0 33686018",
    };
    const std::vector<std::string> lines = splitLines(info.out);
    ASSERT_EQ(lines.size(), expected.size()) << info.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(squeezed(lines[i]), expected[i]);
    }
    // Numbers are right-aligned: every row's offset ends where the heading "Offset" does.
    for (std::size_t i = 7; i < lines.size(); ++i) {
        // Cell 2 is the Offset column. Its end matching the heading's end is what shows right
        // alignment.
        EXPECT_EQ(cellEnd(lines[i], 2), cellEnd(lines[6], 2)) << lines[i];
    }
}

// A file the loader never writes: the entry table as given.
std::string handCosave(std::uint32_t version, std::uint32_t count,
                       const std::vector<std::pair<std::string, std::pair<std::uint32_t, std::uint32_t>>>& entries,
                       std::size_t size) {
    // Layout written here: magic at 0, version at 4, count at 8, bytes 12 to 15 left zero, then
    // 32-byte entries from 16. Each entry is length at +0, offset at +4 and name at +8. Note that
    // `range` is {offset, length}, the reverse of the on-disk order. Bytes not written stay zero,
    // and `count` need not match `entries.size()`.
    std::string file(size, '\0');
    std::memcpy(file.data(), "\x41\x5A\x58\x48", 4);
    std::memcpy(file.data() + 4, &version, 4);
    std::memcpy(file.data() + 8, &count, 4);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [name, range] = entries[i];
        std::memcpy(file.data() + 16 + 32 * i, &range.second, 4); // length
        std::memcpy(file.data() + 20 + 32 * i, &range.first, 4);  // offset
        // The name is copied without a bound, so callers keep names short enough for their 32-byte
        // entry.
        std::memcpy(file.data() + 24 + 32 * i, name.data(), name.size());
    }
    return file;
}

TEST_F(CosaveToolTest, LaterEntryOfANameWinsAsTheLoaderReadsIt) {
    // Entries at 80 and 96 (16 bytes each), in a 112-byte file.
    std::string file = handCosave(1, 2, {{"dup", {80, 16}}, {"dup", {96, 16}}}, 112);
    // Filling each payload with a distinct byte shows which entry wins. Four 'A' bytes read as a
    // version give 1094795585 (0x41414141), and four 'B' bytes give 1111638594.
    std::memset(file.data() + 80, 'A', 16);
    std::memset(file.data() + 96, 'B', 16);
    writeFile("save.bin", file);

    const ToolRun info = run({"info", "save.bin"});
    ASSERT_EQ(info.code, 0);
    EXPECT_TRUE(hasLine(info.out, "Entries 2")) << info.out;
    EXPECT_TRUE(hasLine(info.out, "Sections 1 (of entries with one name, the loader keeps the last)")) << info.out;
    const std::vector<std::string> lines = splitLines(info.out);
    EXPECT_EQ(squeezed(lines.at(lines.size() - 2)),
              "0 dup 80 16 B 0 1094795585 ignored: entry 1 has the same name, and the later entry wins");
    EXPECT_EQ(squeezed(lines.back()), "1 dup 96 16 B 0 1111638594");

    const ToolRun json = run({"json", "save.bin"});
    EXPECT_NE(json.out.find(R"("padding": 0, "replacedBy": 1})"), std::string::npos) << json.out;
    EXPECT_NE(
        json.out.find(R"("dup": {"length": 16, "hex": "42424242424242424242424242424242", "version": 1111638594})"),
        std::string::npos);

    // `extract` must also write only the winning entry's bytes.
    ASSERT_EQ(run({"extract", "save.bin", "out"}).code, 0);
    EXPECT_EQ(readFile("out/dup.bin"), std::string(16, 'B'));
}

TEST_F(CosaveToolTest, PaddingFollowsTheFileOrderOfThePayloads) {
    // The table lists the later payload first; "early" runs 4 bytes into "late".
    writeFile("save.bin", handCosave(1, 3, {{"late", {160, 16}}, {"early", {136, 28}}, {"gap", {176, 0}}}, 200));
    const ToolRun info = run({"info", "save.bin"});
    ASSERT_EQ(info.code, 0) << info.out;
    const std::vector<std::string> lines = splitLines(info.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(squeezed(lines[lines.size() - 3]), "0 late 160 16 B 0 0");
    EXPECT_EQ(squeezed(lines[lines.size() - 2]), "1 early 136 28 B - 0 the next payload starts inside this one");
    EXPECT_EQ(squeezed(lines.back()), "2 gap 176 0 B 24");
    EXPECT_NE(run({"json", "save.bin"}).out.find(R"("name": "early", "offset": 136, "length": 28, "padding": null})"),
              std::string::npos);
}

// A plug-in's versioned section (VersionedSection.h) begins with its format's version: info and
// json show the first four bytes of every plug-in's payload that has them as that version, and
// no version for the loader's own sections.
TEST_F(CosaveToolTest, PluginPayloadsShowTheirVersion) {
    // Each file has one entry, so its payload starts at 16 + 32 = 48. The padding column is 16
    // minus the length for payloads under 16 bytes.
    const struct {
        const char* name;
        ByteVector payload;
        // "short" has fewer than four bytes, so no version is shown. slotBinding and customWork
        // are the loader's own sections, so they get none either, even with four or more bytes.
        const char* infoRow; // one entry: its payload at 48, padded to 16 bytes
        const char* json;    // the section's JSON, or the start of it
    } rows[] = {
        {"myPlugin", {2, 0, 0, 0, 7}, "0 myPlugin 48 5 B 11 2",
         R"("myPlugin": {"length": 5, "hex": "0200000007", "version": 2})"},
        {"big", {0x78, 0x56, 0x34, 0x12}, "0 big 48 4 B 12 305419896",
         R"("big": {"length": 4, "hex": "78563412", "version": 305419896})"},
        {"short", {1, 0, 0}, "0 short 48 3 B 13", R"("short": {"length": 3, "hex": "010000"})"},
        {"empty", {}, "0 empty 48 0 B 0", R"("empty": {"length": 0, "hex": ""})"},
        {"slotBinding", ByteVector(8, 1), "0 slotBinding 48 8 B 8", R"("slotBinding": {"length": 8, "hex": "0101)"},
        {"customWork", ByteVector(sizeof(CustomWork), 0), "0 customWork 48 1056 B (1.0 KiB) 0",
         R"("customWork": {"length": 1056, "stores": [)"},
    };
    for (const auto& row : rows) {
        writeFile("save.bin", cosaveOf({{row.name, row.payload}}));
        const ToolRun info = run({"info", "save.bin"});
        ASSERT_EQ(info.code, 0) << info.err;
        EXPECT_EQ(squeezed(splitLines(info.out).back()), row.infoRow) << info.out;
        const ToolRun json = run({"json", "save.bin"});
        ASSERT_EQ(json.code, 0);
        EXPECT_NE(json.out.find(row.json), std::string::npos) << row.name << ":\n" << json.out;
    }
}

TEST_F(CosaveToolTest, EmptyFileIsACosaveWithNoSections) {
    // Zero bytes count as an accepted cosave, not as a truncated header: `verify` is expected to
    // exit 0.
    writeFile("save.bin", "");
    const ToolRun info = run({"info", "save.bin"});
    EXPECT_EQ(info.code, 0);
    EXPECT_TRUE(hasLine(info.out, "Sections none (the loader reads an empty file as a cosave with no sections)"));
    EXPECT_EQ(run({"verify", "save.bin"}).code, 0);
}

// ---------------------------------------------------------------------------------------------
// What the loader refuses

TEST_F(CosaveToolTest, DamagedFilesAreRefusedWithTheirReason) {
    struct Row {
        std::string file;
        std::string reason;
    };
    // Changing the fourth byte breaks the magic while leaving the rest of a valid 16-byte header.
    std::string wrongMagic = handCosave(1, 0, {}, 16);
    wrongMagic[3] = 'X';
    // Room for entries is (file size - 16) / 32: an 80-byte file fits 2, and a 16-byte file fits
    // none, so 0x08000000 entries are refused. Offset plus length must not exceed the size: 64 +
    // 17 = 81 > 80. The last row's 16 + 4294967280 exceeds 32 bits, so its refusal must hold even
    // where the sum would wrap.
    const std::vector<Row> rows = {
        {wrongMagic, "not a cosave: the file does not start with the bytes 41 5A 58 48"},
        {"AZX", "not a cosave: the file does not start with the bytes 41 5A 58 48"},
        {handCosave(1, 0, {}, 16).substr(0, 10), "header truncated: the file holds 10 bytes, the header takes 16"},
        {handCosave(2, 0, {}, 16), "version 2 unsupported: the loader reads versions up to 1"},
        {handCosave(0xFFFFFFFF, 0, {}, 16), "version 4294967295 unsupported: the loader reads versions up to 1"},
        {handCosave(1, 3, {}, 80), "entry table claims 3 entries but only room for 2 in the 80-byte file"},
        {handCosave(1, 0x08000000, {}, 16), "entry table claims 134217728 entries but only room for 0 in the 16-byte file"},
        {handCosave(1, 2, {{"ok", {80, 0}}, {"bad", {64, 17}}}, 80),
         "entry 1 \"bad\" at offset 64 length 17 runs past the end of the 80-byte file"},
        {handCosave(1, 1, {{"a\"\x01", {49, 0}}}, 48),
         "entry 0 \"a\\x22\\x01\" at offset 49 length 0 runs past the end of the 48-byte file"},
        {handCosave(1, 1, {{"big", {16, 0xFFFFFFF0}}}, 48),
         "entry 0 \"big\" at offset 16 length 4294967280 runs past the end of the 48-byte file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        writeFile("save.bin", row.file);

        // The loader's own `parseImage` must refuse the same file, so the tool's reasons track
        // what the loader accepts.
        CosaveRegistry loader;
        std::uint32_t version = 0;
        EXPECT_NE(loader.parseImage(reinterpret_cast<const std::uint8_t*>(row.file.data()), row.file.size(), version),
                  CosaveRegistry::ParseResult::Ok);

        const ToolRun info = run({"info", "save.bin"});
        EXPECT_EQ(info.code, 1);
        EXPECT_TRUE(hasLine(info.out, "Refused " + row.reason)) << info.out;

        const ToolRun verify = run({"verify", "save.bin"});
        EXPECT_EQ(verify.code, 1);
        // `verify` reports only through its exit code on a refused file.
        EXPECT_EQ(verify.out + verify.err, "");

        const ToolRun json = run({"json", "save.bin"});
        EXPECT_EQ(json.code, 1);
        EXPECT_NE(json.out.find(R"("accepted": false)"), std::string::npos);

        EXPECT_EQ(run({"extract", "save.bin", "out"}).code, 1);
        // A refused file must leave no output folder and the input unchanged.
        EXPECT_FALSE(fs::exists("out"));
        EXPECT_EQ(readFile("save.bin"), row.file);
    }
}

TEST_F(CosaveToolTest, VersionZeroIsReadLikeVersionOne) {
    writeFile("save.bin", handCosave(0, 1, {{"s", {48, 4}}}, 64));
    EXPECT_EQ(run({"verify", "save.bin"}).code, 0);
    EXPECT_TRUE(hasLine(run({"info", "save.bin"}).out, "Version 0"));
}

// ---------------------------------------------------------------------------------------------
// extract

TEST_F(CosaveToolTest, ExtractKeepsHostileNamesInsideTheFolder) {
    // The names cover path traversal, absolute paths, separators, a drive prefix, reserved device
    // names in mixed case, two names differing only in case, non-UTF-8 bytes, a newline and an
    // ordinary built-in section.
    const std::vector<std::string> names = {
        "../escape", "..", ".", "", "/abs", "a/b", "a\\b", "C:x", "CON", "con.txt", "NUL", "com1", "Lpt9.x",
        "Same", "same", std::string("\xff\xfe", 2), std::string("nl\n", 3), "scanDataZA",
    };
    Payloads payloads;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Payload i has i + 1 bytes of value i, so every payload is distinct. Comparing sets of
        // file contents then shows every section was written exactly once.
        payloads[names[i]] = ByteVector(i + 1, static_cast<std::uint8_t>(i)); // each payload its own
    }
    fs::create_directory("root");
    writeFile("root/save.bin", cosaveOf(payloads));
    const std::string input = readFile("root/save.bin");

    const ToolRun extract = run({"extract", "root/save.bin", "root/out"});
    ASSERT_EQ(extract.code, 0) << extract.err;

    std::set<std::string> contents;
    std::set<std::string> lowerNames;
    const std::regex safe("[A-Za-z0-9_][A-Za-z0-9_.-]*\\.bin");
    const std::regex device("(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?", std::regex::icase);
    for (const auto& file : fs::directory_iterator("root/out")) {
        const std::string name = file.path().filename().string();
        EXPECT_TRUE(std::regex_match(name, safe)) << name;
        EXPECT_FALSE(std::regex_match(name, device)) << name;
        std::string lower = name;
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // Lower-cased names must also be unique, so a case-insensitive file system cannot merge
        // "Same" and "same".
        EXPECT_TRUE(lowerNames.insert(lower).second) << name;
        contents.insert(readFile(file.path()));
    }
    std::set<std::string> expected;
    for (const auto& [name, payload] : payloads) {
        expected.insert(std::string(payload.begin(), payload.end()));
    }
    EXPECT_EQ(contents, expected);
    // Nothing landed beside the folder, and the input is as it was.
    std::set<std::string> rootEntries;
    for (const auto& entry : fs::directory_iterator("root")) {
        rootEntries.insert(entry.path().filename().string());
    }
    EXPECT_EQ(rootEntries, (std::set<std::string>{"out", "save.bin"}));
    EXPECT_EQ(readFile("root/save.bin"), input);
    EXPECT_EQ(splitLines(extract.out).size(), names.size() + 1); // a heading and one row per file
}

TEST_F(CosaveToolTest, ExtractNeverOverwritesTheInput) {
    // The input sits in DIR under the name its own section would get.
    fs::create_directory("out");
    const std::string file = cosaveOf({{"scanDataZA", bytes({1, 1, scan(5, 100)})}});
    writeFile("out/scanDataZA.bin", file);
    const ToolRun extract = run({"extract", "out/scanDataZA.bin", "out"});
    ASSERT_EQ(extract.code, 0) << extract.err;
    EXPECT_EQ(readFile("out/scanDataZA.bin"), file);
    const ByteVector payload = bytes({1, 1, scan(5, 100)});
    EXPECT_EQ(readFile("out/scanDataZA_2.bin"), std::string(payload.begin(), payload.end()));
}

// ---------------------------------------------------------------------------------------------
// The command line

TEST_F(CosaveToolTest, BadArgumentsAreUsageErrorsAndUnreadableFilesAreFileErrors) {
    struct Row {
        std::vector<std::string> args;
        int code;
    };
    writeFile("save.bin", cosaveOf({}));
    // Exit code 3 is for malformed command lines: no command, a missing path, an unknown command,
    // an extra argument, or extract without a folder. Exit code 4 is for paths that cannot be read
    // as a file, including a directory.
    const std::vector<Row> rows = {
        {{}, 3},
        {{"info"}, 3},
        {{"frobnicate", "save.bin"}, 3},
        {{"info", "save.bin", "extra"}, 3},
        {{"extract", "save.bin"}, 3},
        {{"info", "missing.bin"}, 4},
        {{"verify", "."}, 4},
        {{"verify", "save.bin"}, 0},
    };
    for (const Row& row : rows) {
        const ToolRun result = run(row.args);
        EXPECT_EQ(result.code, row.code) << ::testing::PrintToString(row.args);
        if (row.code == 2) {
            EXPECT_NE(result.err.find("usage: hxza-cosave"), std::string::npos);
        }
    }
}

} // namespace
