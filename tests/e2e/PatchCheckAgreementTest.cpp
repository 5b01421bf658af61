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
