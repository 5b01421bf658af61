// hxza-patchcheck: the loader's line checks with their line numbers, overlaps between lines and
// files, lines over the loader's own start-up writes, the exit codes, and a merged file that
// leaves the same bytes as the files it came from.

#include "PatchChecker.h"

#include "fixes/PatchFile.h"

#include "TestSupport.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using hxza::test::splitLines;
using hxza::test::writeFile;

struct Result {
    int exitCode;
    std::vector<std::string> out;
    std::string err;
};

Result run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = hxza::tools::runPatchCheck(args, out, err);
    return {code, splitLines(out.str()), err.str()};
}

// The findings, without the closing summary line.
std::vector<std::string> findings(const Result& result) {
    return {result.out.begin(), result.out.empty() ? result.out.end() : result.out.end() - 1};
}

class PatchCheck : public hxza::test::TempDirTest {};

TEST_F(PatchCheck, ReportsEveryRefusedLineWithTheLoadersMessageAndLineNumber) {
    writeFile("bad.txt",
              "; line 1 is a comment, line 2 is empty\n"
              "\n"
              "0x1000 90 90\n"        // 3
              "0xZZ=90\n"             // 4
              " 12 =90\n"             // 5
              "=90\n"                 // 6
              "0x1029000=90\n"        // 7
              "-1=90\n"               // 8
              "0x1028FFF=90 90\n"     // 9: the second byte lies past the image
              "0x1000=\n"             // 10
              "0x1000=909\n"          // 11
              "0x1000=90 \n"          // 12
              "0x1000=9G\n"           // 13
              "0x1000=90=91\n"        // 14
              "0x1028FFF=90\r\n");    // 15: fine, CRLF as the loader reads it
    const Result result = run({"bad.txt"});
    const std::vector<std::string> expected{
        "bad.txt:3: error: invalid patch format, must be <offset>=<values>",
        "bad.txt:4: error: invalid offset, must be a hexadecimal number, e.g. 0x123456",
        "bad.txt:5: error: invalid offset, must be a hexadecimal number, e.g. 0x123456",
        "bad.txt:6: error: invalid offset, must be a hexadecimal number, e.g. 0x123456",
        "bad.txt:7: error: offset out of bounds",
        "bad.txt:8: error: offset out of bounds",
        "bad.txt:9: error: offset out of bounds",
        "bad.txt:10: error: invalid payload token size, must be two hexadecimal numbers per token",
        "bad.txt:11: error: invalid payload token size, must be two hexadecimal numbers per token",
        "bad.txt:12: error: invalid payload token size, must be two hexadecimal numbers per token",
        "bad.txt:13: error: invalid payload token",
        "bad.txt:14: error: invalid payload token size, must be two hexadecimal numbers per token",
    };
    EXPECT_EQ(findings(result), expected);
    EXPECT_EQ(result.out.back(), "1 file, 1 patch line: 12 errors, 0 warnings");
    EXPECT_EQ(result.exitCode, 1);
}

struct OverlapCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files; // name, content, checked in this order
    std::vector<std::string> findings;
    int exitCode;
};

const OverlapCase overlapCases[] = {
    {"Clean", {{"a.txt", "0x1000=01 02\n0x1002=03\n"}, {"b.txt", "0x2000=04\n"}}, {}, 0},
    {"WithinOneFile",
     {{"a.txt", "0x1000=01 02 03 04\n; comment\n0x1002=AA BB CC\n"}},
     {"a.txt:3: warning: 0x1002-0x1003 already written by a.txt:1 (different bytes); this line wins"},
     2},
    {"BetweenTwoFiles",
     {{"a.txt", "0x1000=01 02 03 04\n"}, {"b.txt", "\n0xFFF=00 01 02\n"}},
     {"b.txt:2: warning: 0x1000-0x1001 already written by a.txt:1 (same bytes); this line wins"},
     2},
    // A line across two earlier ones names each, in offset order.
    {"AcrossTwoEarlierLines",
     {{"a.txt", "0x1000=01 02\n0x1004=05 06\n"}, {"b.txt", "0x1001=FF FF FF FF\n"}},
     {"b.txt:1: warning: 0x1001 already written by a.txt:1 (different bytes); this line wins",
      "b.txt:1: warning: 0x1004 already written by a.txt:2 (different bytes); this line wins"},
     2},
    // Inside an earlier line: what the earlier line left on either side is still its own.
    {"InsideAnEarlierLine",
     {{"a.txt", "0x1000=01 02 03 04 05\n"}, {"b.txt", "0x1002=EE\n"}, {"c.txt", "0x1000=01\n0x1004=05\n"}},
     {"b.txt:1: warning: 0x1002 already written by a.txt:1 (different bytes); this line wins",
      "c.txt:1: warning: 0x1000 already written by a.txt:1 (same bytes); this line wins",
      "c.txt:2: warning: 0x1004 already written by a.txt:1 (same bytes); this line wins"},
     2},
    {"FixedPatch",
     {{"fix.txt", "0x2D0230=90 90 90 90 90\n"}},
     {"fix.txt:1: warning: 0x2D0233 overwrites the loader's frame-timing patch at 0x2D0233"},
     2},
    {"HookSite",
     {{"hook.txt", "0x52B6D8=90 90 90 90 90 90\n"}},
     {"hook.txt:1: warning: 0x52B6D8-0x52B6DB overwrites the loader's jump to frameTimeHook at 0x52B6D0-0x52B6DB"},
     2},
    // Both kinds on one line, and an error beside them: errors decide the exit code.
    {"ErrorsOutweighWarnings",
     {{"a.txt", "0x2BAE90=C3\n"}, {"b.txt", "0x2BAE90=C3\nnonsense\n"}},
     {"a.txt:1: warning: 0x2BAE90 overwrites the loader's jump to loadSlotThread at 0x2BAE90-0x2BAE9B",
      "b.txt:1: warning: 0x2BAE90 overwrites the loader's jump to loadSlotThread at 0x2BAE90-0x2BAE9B",
      "b.txt:1: warning: 0x2BAE90 already written by a.txt:1 (same bytes); this line wins",
      "b.txt:2: error: invalid patch format, must be <offset>=<values>"},
     1},
};

class PatchCheckOverlaps : public PatchCheck, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(PatchCheckOverlaps, NamesBothPlacesAndTheRange) {
    const OverlapCase& c = GetParam();
    std::vector<std::string> args;
    for (const auto& [name, content] : c.files) {
        writeFile(name, content);
        args.emplace_back(name);
    }
    const Result result = run(args);
    EXPECT_EQ(findings(result), c.findings);
    EXPECT_EQ(result.exitCode, c.exitCode);
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchCheckOverlaps, ::testing::ValuesIn(overlapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PatchCheck, ReportsPathsItCannotReadAndBadUsage) {
    std::filesystem::create_directory("empty");
    const Result missing = run({"missing.txt", "empty"});
    EXPECT_EQ(findings(missing), std::vector<std::string>{"missing.txt: error: no such file or folder"});
    EXPECT_EQ(missing.exitCode, 1);

    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--merged"}, {"--bogus", "a.txt"}}) {
        const Result usage = run(args);
        EXPECT_EQ(usage.exitCode, 3);
        EXPECT_NE(usage.err.find("usage: hxza-patchcheck"), std::string::npos);
    }
}

// A folder is read as the loader reads the patches folder: its regular files, not its subfolders.
TEST_F(PatchCheck, ChecksTheRegularFilesOfAFolderOnly) {
    std::filesystem::create_directories("patches/nested");
    writeFile("patches/a.txt", "0x1000=01\n");
    writeFile("patches/nested/b.txt", "broken\n");
    const Result result = run({"patches"});
    EXPECT_EQ(result.out, std::vector<std::string>{"1 file, 1 patch line: 0 errors, 0 warnings"});
    EXPECT_EQ(result.exitCode, 0);
}

// The host image as the loader's reader leaves it: every accepted line written in order, later
// ones win.
std::map<std::uint64_t, std::uint8_t> applyInOrder(const std::vector<std::filesystem::path>& files) {
    struct Image final : hxza::fixes::PatchLineVisitor {
        std::map<std::uint64_t, std::uint8_t> bytes;
        void patch(std::size_t, std::uint64_t offset, const ByteVector& patch) override {
            for (std::size_t i = 0; i < patch.size(); ++i) {
                bytes[offset + i] = patch[i];
            }
        }
        void refused(std::size_t, hxza::fixes::PatchLineError) override {}
    } image;
    for (const auto& file : files) {
        std::ifstream lines(file, std::ios::binary);
        hxza::fixes::readPatchLines(lines, image);
    }
    return image.bytes;
}

TEST_F(PatchCheck, MergedFileLeavesTheBytesOfTheFilesItCameFrom) {
    writeFile("a.txt", "0x1000=01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12\n0x2000=AA\nbad line\n");
    writeFile("b.txt", "1003=F3 F4\n0x1012=13 14\n0x1FFF=BF\n0x1028FFF=FF\n");
    const Result result = run({"a.txt", "b.txt", "--merged", "merged.txt"});
    EXPECT_EQ(result.exitCode, 1); // the bad line
    const auto expected = applyInOrder({"a.txt", "b.txt"});
    EXPECT_EQ(applyInOrder({"merged.txt"}), expected);

    // Runs of consecutive offsets come out as one block, sixteen bytes to a line.
    const std::vector<std::string> mergedLines = splitLines(hxza::test::readFile("merged.txt"));
    const std::vector<std::string> patchLines(mergedLines.begin() + 2, mergedLines.end());
    EXPECT_EQ(patchLines, (std::vector<std::string>{
                              "0x0001000=01 02 03 F3 F4 06 07 08 09 0A 0B 0C 0D 0E 0F 10",
                              "0x0001010=11 12 13 14",
                              "0x0001FFF=BF AA",
                              "0x1028FFF=FF",
                          }));

    // The merged file is never written over a file it came from.
    const Result overwrite = run({"a.txt", "--merged", "a.txt"});
    EXPECT_EQ(overwrite.exitCode, 1);
    EXPECT_EQ(applyInOrder({"a.txt"}).size(), 19u);
}

} // namespace
