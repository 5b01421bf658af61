// A plug-in's saved data survives a run of the game without the plug-in and a reader that fails:
// the loader writes such a section back unchanged with every save until another save is loaded,
// and hxza-cosave shows it as kept and removes it on request. Each run of the game is one of
// hxza-run (a process of its own) on one game folder, with Econ (tests/plugins/EconPlugin.cpp),
// whose purse lives in the cosave section "econPurse".

#include "LoaderTest.h"
#include "ScriptTest.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace hxza::e2e {
namespace {

namespace fs = std::filesystem;

class PluginDataTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        fs::copy_file(refhost::Scenario::programFolder() / "HXZAModLoader.dll", game.folder() / "HXZAModLoader.dll");
        installPlugin(game, "EconPlugin.dll", "Econ.dll");
    }

    // One run of the game: hxza-run with these commands. Its output holds the loader's log lines.
    ToolRun play(const std::vector<std::string>& commands) const {
        std::string arguments = quotedArgument(game.folder());
        for (const std::string& command : commands) {
            arguments += " \"" + command + "\"";
        }
        const ToolRun run = runTool("hxza-run.exe", arguments);
        EXPECT_EQ(run.exitCode, 0u) << run.output;
        return run;
    }

    fs::path cosave(int slot) const {
        return game.folder() / "save" / ("cosave_000" + std::to_string(slot) + ".bin");
    }

    ToolRun cosaveTool(const std::string& command, int slot, const std::string& more = {}) const {
        return runTool("hxza-cosave.exe", command + " " + quotedArgument(cosave(slot)) + more);
    }

    // The section's payload as hxza-cosave's json shows it, or "" when the cosave has none.
    std::string sectionJson(int slot, const std::string& name) const {
        const std::string json = cosaveTool("json", slot).output;
        const std::size_t at = json.find("\"" + name + "\": {");
        return at == std::string::npos ? "" : json.substr(at, json.find('}', at) - at + 1);
    }

    static bool says(const ToolRun& run, const std::string& text) { return run.output.find(text) != std::string::npos; }
};

const std::string purse69 = R"("econPurse": {"length": 8, "hex": "4500000000000000", "version": 69})";

// Econ is missing for one run of the game, whichever way: the save made in that run still holds
// its purse, and with Econ back the purse is there.
struct AbsenceRow {
    const char* name;
    std::function<void(const fs::path& plugin)> takeAway;
    const char* logged; // a line the run without Econ logs about the plug-in, if any
};

const AbsenceRow absenceRows[] = {
    {"MovedAway", [](const fs::path& plugin) { fs::rename(plugin, plugin.parent_path().parent_path() / "Econ.dll"); },
     nullptr},
    // as Windows refuses a plug-in whose runtime DLL is missing
    {"RefusedAtLoad",
     [](const fs::path& plugin) {
         fs::rename(plugin, plugin.parent_path().parent_path() / "Econ.dll");
         std::ofstream(plugin) << "not a library";
     },
     "[   error] Failed to load plugin Econ.dll"},
};

class AbsentPluginTest : public PluginDataTest, public ::testing::WithParamInterface<AbsenceRow> {};

TEST_P(AbsentPluginTest, ASectionOfAnAbsentPlugInIsSavedAgainUntilAnotherSaveIsLoaded) {
    const AbsenceRow& row = GetParam();
    const fs::path plugin = game.folder() / "plugins" / "Econ.dll";
    play({"Econ.Deposit(69)", "save 1", "save 3"});
    ASSERT_EQ(sectionJson(1, "econPurse"), purse69);

    row.takeAway(plugin);
    const ToolRun without = play({"load 1", "save 2", "load 3", "save 4"});
    EXPECT_TRUE(says(without, "[    info] Cosave " + (game.folder() / "save" / "cosave_0001.bin").string() +
                                  " holds sections that no loaded plug-in reads: 'econPurse'. They are kept and saved "
                                  "again unchanged until another save is loaded."))
        << without.output;
    EXPECT_FALSE(says(without, "Plugin Econ 1.0.0 loaded.")) << without.output;
    EXPECT_TRUE(row.logged == nullptr || says(without, row.logged)) << without.output;
    for (const int slot : {2, 4}) {
        EXPECT_EQ(sectionJson(slot, "econPurse"), purse69) << "slot " << slot;
        const std::string kept = sectionJson(slot, "keptSections");
        EXPECT_NE(kept.find(R"({"name": "econPurse", "reason": "no plug-in reads it"})"), std::string::npos) << kept;
        const ToolRun info = cosaveTool("info", slot);
        EXPECT_NE(info.output.find("kept as loaded: no plug-in reads it"), std::string::npos) << info.output;
    }

    // Econ back: the purse of a save made without it.
    fs::remove(plugin);
    fs::rename(game.folder() / "Econ.dll", plugin);
    const ToolRun back = play({"load 2", "Econ.Balance()"});
    EXPECT_TRUE(says(back, "Econ.Balance() -> 69")) << back.output;
}

INSTANTIATE_TEST_SUITE_P(Plugins, AbsentPluginTest, ::testing::ValuesIn(absenceRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A save loaded without the plug-in brings its own sections only: the purse of an earlier load is
// not carried into a save that never had it, and a player can remove a kept section for good.
TEST_F(PluginDataTest, AnotherLoadEndsTheKeepingAndAKeptSectionCanBeRemoved) {
    play({"Econ.Deposit(69)", "save 1"});
    const fs::path plugin = game.folder() / "plugins" / "Econ.dll";
    fs::remove(plugin);
    play({"save 5", "load 1", "load 5", "save 6", "load 1", "save 2"});
    EXPECT_EQ(sectionJson(6, "econPurse"), "") << "a save without the purse got it from an earlier load";
    EXPECT_EQ(sectionJson(6, "keptSections"), "");
    EXPECT_EQ(sectionJson(2, "econPurse"), purse69);

    const ToolRun removed = cosaveTool("remove", 2, " econPurse");
    EXPECT_EQ(removed.exitCode, 0u) << removed.output;
    EXPECT_EQ(sectionJson(2, "econPurse"), "");
    EXPECT_EQ(sectionJson(2, "keptSections"), "") << "the list of kept sections still names it";
    EXPECT_EQ(cosaveTool("verify", 2).exitCode, 0u);
    const ToolRun again = play({"load 2", "save 7"});
    EXPECT_FALSE(says(again, "no loaded plug-in reads")) << again.output;
    EXPECT_EQ(sectionJson(7, "econPurse"), "");
}

// A reader that throws costs no saved data: its payload goes back into every later save in place
// of what the plug-in holds, until another save is loaded.
TEST_F(PluginDataTest, APayloadWhoseReaderFailedIsSavedAgainUnchanged) {
    const ToolRun run = play({"Econ.Deposit(69)", "save 1", "Econ.FailReading(true)", "load 1", "Econ.Deposit(5)",
                              "save 2", "Econ.FailReading(false)", "load 2", "Econ.Balance()"});
    EXPECT_TRUE(says(run, "[   error] Reading cosave section 'econPurse' of Econ (Econ.dll) failed: the purse cannot be "
                          "read. Its saved data is kept and saved again unchanged until another save is loaded."))
        << run.output;
    EXPECT_EQ(sectionJson(2, "econPurse"), purse69);
    EXPECT_NE(sectionJson(2, "keptSections").find(R"({"name": "econPurse", "reason": "its reader failed"})"),
              std::string::npos);
    EXPECT_TRUE(says(run, "Econ.Balance() -> 69")) << run.output;
}

} // namespace
} // namespace hxza::e2e
