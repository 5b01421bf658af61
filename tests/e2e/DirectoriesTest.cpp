// The patches and plugins folders below the host's resource directory.

#include "ImageChanges.h"
#include "LoaderTest.h"
#include "ScriptTest.h"

#include "HostMap.h"
#include "Image.h"
#include "Resources.h"

#include <algorithm>

namespace hxza::e2e {
namespace {

using namespace refhost;

const std::string loadingPatches = "[    info] Loading patches...";
const std::string loadingPlugins = "[    info] Loading plugins...";
const std::string initialized = "[    info] HXZAModLoader initialized!";

// The lines strictly between two marker lines, sorted: files come in directory-listing order.
std::vector<std::string> sortedBetween(const std::vector<std::string>& log, const std::string& from,
                                       const std::string& to) {
    const std::size_t begin = indexOf(log, from);
    const std::size_t end = indexOf(log, to);
    if (begin >= end || end == log.size()) {
        ADD_FAILURE() << "\"" << from << "\" does not come before \"" << to << "\" in the log";
        return {};
    }
    std::vector<std::string> lines(log.begin() + begin + 1, log.begin() + end);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The game folder is the working directory; the resource directory is a folder below it, so
// folders that only the working directory holds must go unseen.
TEST_F(LoaderTest, AppliesPatchFilesThenLoadsPluginsFromTheResourceDirectory) {
    game.writeConfig("[ModLoader]\nlogLevel = 1\n");
    game.setResourceFolder("data");
    game.writeFile("data/patches/good.txt", "0x19AA70=90 91\n");
    game.writeFile("data/patches/bad.txt", "0x19AA80=AB\n0x19AA81=9G\n");
    game.writeFile("data/patches/nested/inner.txt", "0x19AA90=EE\n");
    game.writeFile("data/plugins/readme.txt", "not a library\n");
    game.writeFile("data/plugins/nested/inner.dll", "not a library either\n");
    game.writeFile("patches/beside.txt", "0x19AAA0=DD\n");
    game.writeFile("plugins/beside.txt", "not a library\n");
    game.loadLoader();
    const auto before = image::snapshot();
    game.startLoader();
    const auto after = image::snapshot();

    EXPECT_EQ(image::readBytes(0x19AA70, 2), (std::vector<std::uint8_t>{0x90, 0x91}));
    EXPECT_EQ(image::read<std::uint8_t>(0x19AA80), 0xAB);
    std::vector<Range> written = startupWrites();
    written.insert(written.end(), {{0x19AA70, 0x19AA72}, {0x19AA80, 0x19AA81}});
    EXPECT_EQ(strayChanges(before, after, written), std::vector<Range>{});

    const std::vector<std::string> log = startupTimeHidden(game.logLines());
    EXPECT_EQ(sortedBetween(log, loadingPatches, loadingPlugins),
              (std::vector<std::string>{
                  "[    info] Patch file bad.txt: 1 lines applied, 1 skipped",
                  "[    info] Patch file good.txt: 1 lines applied, 0 skipped",
                  "[    info] Skipped folder nested in patches: patch files are the files directly in it.",
                  "[   debug] [bad.txt:1] applied patch successfully",
                  "[   debug] [good.txt:1] applied patch successfully",
                  "[   error] [bad.txt:2] invalid payload token"}));
    // Each file's lines, then what became of them.
    EXPECT_LT(indexOf(log, "[   debug] [bad.txt:1] applied patch successfully"),
              indexOf(log, "[   error] [bad.txt:2] invalid payload token"));
    EXPECT_LT(indexOf(log, "[   error] [bad.txt:2] invalid payload token"),
              indexOf(log, "[    info] Patch file bad.txt: 1 lines applied, 1 skipped"));
    EXPECT_LT(indexOf(log, "[   debug] [good.txt:1] applied patch successfully"),
              indexOf(log, "[    info] Patch file good.txt: 1 lines applied, 0 skipped"));
    // readme.txt is no plug-in, so none is refused.
    const std::string summary = summaryLine({.patchFiles = 2, .linesApplied = 2, .linesSkipped = 1});
    EXPECT_EQ(sortedBetween(log, loadingPlugins, initialized),
              (std::vector<std::string>{
                  "[    info] Skipped folder nested in plugins: no nested.dll beside it, and plug-ins are the .dll "
                  "files directly in plugins.",
                  "[    info] Skipped readme.txt in plugins: not a .dll file, so not a plug-in.", summary}));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], summary);
    EXPECT_EQ(log.back(), initialized);
}

// Patch files apply in the order of their names compared case-insensitively, as Windows lists an
// NTFS folder, whatever the file system lists: a later file wins where two write the same byte.
TEST_F(LoaderTest, PatchFilesApplyInTheOrderOfTheirNamesIgnoringCase) {
    game.writeConfig("[ModLoader]\nlogLevel = 1\n");
    for (const char* name : {"C.txt", "a.txt", "B.txt"}) {
        game.writeFile(std::string("patches/") + name, "0x19AA70=" + std::string(1, name[0]) + "0\n");
    }
    game.startLoader();

    EXPECT_EQ(image::read<std::uint8_t>(0x19AA70), 0xC0);
    const std::vector<std::string> log = game.logLines();
    const std::size_t a = indexOf(log, "[   debug] [a.txt:1] applied patch successfully");
    const std::size_t b = indexOf(log, "[   debug] [B.txt:1] applied patch successfully");
    const std::size_t c = indexOf(log, "[   debug] [C.txt:1] applied patch successfully");
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, log.size());
}

// A patches or plugins entry that is a file, not a folder: an error naming it, and start-up
// carries on.
class FolderIsAFileTest : public LoaderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FolderIsAFileTest, LogsAnErrorNamingItAndFinishesStartup) {
    const std::string name = GetParam();
    game.writeFile(name, "a file where a folder belongs\n");
    game.startLoader();

    const std::vector<std::string> log = startupTimeHidden(game.logLines());
    const bool patches = name == "patches";
    // The summary ends the plug-ins' block, whichever folder failed.
    const std::string summary = summaryLine({});
    std::vector<std::string> ownBlock =
        sortedBetween(log, patches ? loadingPatches : loadingPlugins, patches ? loadingPlugins : initialized);
    if (!patches) {
        EXPECT_EQ(countOf(ownBlock, summary), 1u);
        std::erase(ownBlock, summary);
    }
    ASSERT_EQ(ownBlock.size(), 1u);
    EXPECT_EQ(ownBlock[0].rfind("[   error] ", 0), 0u) << ownBlock[0];
    EXPECT_NE(ownBlock[0].find(resources::directory()), std::string::npos) << ownBlock[0];
    EXPECT_NE(ownBlock[0].find(name), std::string::npos) << ownBlock[0];
    // The other folder is missing: the message names where it was looked for.
    const std::string otherFolder = resources::directory() + (patches ? "/plugins" : "/patches");
    std::vector<std::string> otherBlock = {(patches ? "[    info] Plugins directory not found ("
                                                    : "[    info] Patches directory not found (") +
                                           otherFolder + "), skipping."};
    if (patches) {
        otherBlock.push_back(summary);
    }
    EXPECT_EQ(sortedBetween(log, patches ? loadingPlugins : loadingPatches, patches ? initialized : loadingPlugins),
              otherBlock);
    EXPECT_EQ(log.back(), initialized);
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderIsAFileTest, ::testing::Values("patches", "plugins"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace hxza::e2e
