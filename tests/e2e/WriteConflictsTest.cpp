// Mods that write the same bytes of the game are named at start-up: two patch files and a plug-in
// writing overlapping bytes give a warning for each pair, naming both writers and the bytes, with
// crash reports on and off; the start-up summary counts them.

#include "LoaderTest.h"
#include "ScriptTest.h"

#include <string>
#include <vector>

namespace hxza::e2e {
namespace {

struct ConflictCase {
    const char* name;
    const char* config;
};

class WriteConflictsTest : public LoaderTest, public ::testing::WithParamInterface<ConflictCase> {};

std::string warningLine(const std::string& text) {
    return "[ warning] " + text;
}

std::string conflict(const std::string& bytes, const std::string& later, const std::string& earlier) {
    return warningLine("Write conflict at " + bytes + ": " + later + " overwrites " + earlier +
                       " (the later write stays)");
}

TEST_P(WriteConflictsTest, EachPairOfWritersIsAWarningNamingBothAndTheBytes) {
    game.writeConfig(GetParam().config);
    // a.txt's second line overwrites its first: one file, no warning. Its third line breaks the
    // loader's frame hook.
    game.writeFile("patches/a.txt", "0x1000200=90 90\n0x1000201=91\n0x52B6D4=C3\n");
    game.writeFile("patches/b.txt", "; over a.txt\n0x1000201=CC CC\n");
    installPlugin(game, "CrashPlugin.dll"); // plants a call at 0x1000200-0x100020B in its onLoad
    game.startLoader();

    const std::vector<std::string> log = startupTimeHidden(game.logLines());
    const std::string plugin = "Crash (CrashPlugin.dll) with redirectCall";
    const bool aFirst = indexOf(log, infoLine("Patch file a.txt: 3 lines applied, 0 skipped")) <
                        indexOf(log, infoLine("Patch file b.txt: 1 lines applied, 0 skipped"));
    const std::string overLoader = conflict("0x52B6D4", "a.txt:3", "the loader's jump to frameTimeHook");
    const std::vector<std::string> expected =
        aFirst ? std::vector<std::string>{overLoader,
                                          conflict("0x1000201", "b.txt:2", "a.txt:2"),
                                          conflict("0x1000200", plugin, "a.txt:1"),
                                          conflict("0x1000201-0x1000202", plugin, "b.txt:2")}
               : std::vector<std::string>{conflict("0x1000201", "a.txt:1", "b.txt:2"),
                                          overLoader,
                                          conflict("0x1000200", plugin, "a.txt:1"),
                                          conflict("0x1000201", plugin, "a.txt:2"),
                                          conflict("0x1000202", plugin, "b.txt:2")};
    std::vector<std::string> warnings;
    for (const std::string& line : log) {
        if (line.rfind("[ warning] ", 0) == 0) {
            warnings.push_back(line);
        }
    }
    EXPECT_EQ(warnings, expected);
    EXPECT_EQ(countOf(log, summaryLine({.patchFiles = 2,
                                        .linesApplied = 4,
                                        .pluginsLoaded = 1,
                                        .conflicts = expected.size()})),
              1u);
    // The plug-in's warnings come while it starts, before the next step.
    EXPECT_LT(indexOf(log, expected.back()), indexOf(log, infoLine("HXZAModLoader initialized!")));
    EXPECT_GT(indexOf(log, expected.back()), indexOf(log, infoLine("Plugin Crash 1.0.7 loaded.")));
}

INSTANTIATE_TEST_SUITE_P(CrashReports, WriteConflictsTest,
                         ::testing::Values(ConflictCase{"On", ""},
                                           ConflictCase{"Off", "[ModLoader]\ncrashReport = false\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace hxza::e2e
