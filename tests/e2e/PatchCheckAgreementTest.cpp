// hxza-patchcheck against the loader: the checker's merged bytes are what the loader leaves in
// the host image, and its table of the loader's own start-up writes is where the loader writes.

#include "ImageChanges.h"
#include "LoaderTest.h"
#include "ToolProcess.h"

#include "HostMap.h"
#include "Image.h"

#include "host/layout/StartupWrites.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace hxza::e2e {
namespace {

using namespace refhost;

struct MergedRun {
    HostOffset offset;
    std::vector<std::uint8_t> bytes;
};

// The merged file's lines, "<hex offset>=<hex bytes>", read independently of the loader's reader.
std::vector<MergedRun> readMerged(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<MergedRun> runs;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.front() == ';') {
            continue;
        }
        std::istringstream fields(line.substr(line.find('=') + 1));
        MergedRun run{std::stoull(line.substr(0, line.find('=')), nullptr, 16), {}};
        for (std::string token; fields >> token;) {
            run.bytes.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

TEST_F(LoaderTest, PatchCheckMergedBytesAreWhatTheLoaderWrites) {
    // Overlaps within a file and between files, a line over a fixed patch and one over a hook
    // site, and a refused line: the loader applies the folder in its listing order, and the
    // checker lists it the same way.
    game.writeFile("patches/a.txt", "0x19AA70=01 02 03 04 05 06\n0x19AA72=A2 A3\nbroken\n");
    game.writeFile("patches/b.txt", "19AA6E=B0 B1 B2\n0x2D0232=90 90\n");
    game.writeFile("patches/c.txt", "; a comment\n0x52B6D4=C3 C3\n0x19AA80=0x\n");
    game.writeFile("patches/d.txt", "0x19AA75=D5 D6 D7\n0x1028FFE=EE FF\n");
    const std::filesystem::path merged = game.folder() / "merged.txt";
    const ToolRun check = runTool("hxza-patchcheck.exe", "--merged " + quotedArgument(merged) + " " +
                                                             quotedArgument(game.folder() / "patches"));
    EXPECT_EQ(check.exitCode, 1u) << check.output; // the refused lines
    EXPECT_NE(check.output.find("4 files, 7 patch lines: 2 errors,"), std::string::npos) << check.output;

    game.loadLoader();
    const auto before = image::snapshot();
    game.startLoader();
    const auto after = image::snapshot();

    const std::vector<MergedRun> runs = readMerged(merged);
    ASSERT_FALSE(runs.empty());
    std::vector<Range> patched = startupWrites();
    for (const MergedRun& run : runs) {
        EXPECT_EQ(image::readBytes(run.offset, run.bytes.size()), run.bytes) << "at 0x" << std::hex << run.offset;
        patched.push_back({run.offset, run.offset + run.bytes.size()});
    }
    // Every byte start-up changed is the loader's own or in a merged run.
    EXPECT_EQ(strayChanges(before, after, patched), std::vector<Range>{});
}

// UTF-16 text: two bytes a character, least significant first, after a byte-order mark.
std::string utf16LittleEndian(std::string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// Files as Notepad saves them: the loader and the checker read them alike. A UTF-8 byte-order
// mark is skipped; a UTF-16 file is refused in one line that names its encoding.
TEST_F(LoaderTest, PatchFilesAsEditorsSaveThemAreReadAlikeByTheCheckerAndTheLoader) {
    game.writeConfig("[ModLoader]\nlogLevel = 1\n");
    game.writeFile("patches/marked.txt", "\xEF\xBB\xBF" "0x19AA70=90 91\r\n0x19AA72=92\r\n");
    game.writeFile("patches/unicode.txt", utf16LittleEndian("0x19AA80=AB\r\n0x19AA81=CD\r\n"));
    const ToolRun check = runTool("hxza-patchcheck.exe", quotedArgument(game.folder() / "patches"));
    EXPECT_EQ(check.exitCode, 1u) << check.output;
    const std::string unicodeFile = (game.folder() / "patches" / "unicode.txt").string();
    EXPECT_NE(check.output.find(unicodeFile + ":1: error: the file is UTF-16 (little-endian) text, not read: save it "
                                              "as UTF-8 or ANSI"),
              std::string::npos)
        << check.output;
    EXPECT_NE(check.output.find("2 files, 2 patch lines: 1 error"), std::string::npos) << check.output;

    game.loadLoader();
    const auto before = image::snapshot();
    game.startLoader();

    EXPECT_EQ(image::readBytes(0x19AA70, 3), (std::vector<std::uint8_t>{0x90, 0x91, 0x92}));
    std::vector<Range> written = startupWrites();
    written.push_back({0x19AA70, 0x19AA73});
    EXPECT_EQ(strayChanges(before, image::snapshot(), written), std::vector<Range>{}) << "the UTF-16 file wrote";
    const std::vector<std::string> log = game.logLines();
    const std::size_t loading = indexOf(log, "[    info] Loading patches...");
    ASSERT_LT(loading + 5, log.size());
    // The refused file counts as one line skipped: the one error it gets.
    EXPECT_EQ(std::vector<std::string>(log.begin() + loading + 1, log.begin() + loading + 6),
              (std::vector<std::string>{
                  "[   debug] [marked.txt:1] applied patch successfully",
                  "[   debug] [marked.txt:2] applied patch successfully",
                  "[    info] Patch file marked.txt: 2 lines applied, 0 skipped",
                  "[   error] [unicode.txt:1] the file is UTF-16 (little-endian) text, not read: save it as UTF-8 or "
                  "ANSI",
                  "[    info] Patch file unicode.txt: 0 lines applied, 1 skipped",
              }));
}

// The checker warns about the loader's start-up writes from the loader's own table; the reference
// host says independently where start-up writes, and before start-up the hand-off slot.
TEST_F(LoaderTest, PatchCheckKnowsEveryPlaceTheLoaderWritesAtStartUp) {
    std::vector<Range> expected = startupWrites();
    expected.push_back({map::startupSlot, map::startupSlot + 8});
    std::vector<Range> table;
    for (const host::StartupWrite& write : host::startupWrites) {
        table.push_back({write.offset, write.offset + write.size});
    }
    const auto byOffset = [](const Range& a, const Range& b) { return a.begin < b.begin; };
    std::sort(expected.begin(), expected.end(), byOffset);
    std::sort(table.begin(), table.end(), byOffset);
    EXPECT_EQ(table, expected);
}

} // namespace
} // namespace hxza::e2e
