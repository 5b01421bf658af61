// The log file that start-up writes in the game folder.

#include "LoaderTest.h"

#include "FrameTiming.h"
#include "Resources.h"

#include <string>
#include <vector>

namespace hxza::e2e {
namespace {

using namespace refhost;

// One row per StartupLogTest instance: name is the instance's suffix, and content is what
// HXZAModLoader.log holds before start-up.
struct PreviousLog {
    const char* name;
    const char* content; // nullptr: no earlier log file
};

class StartupLogTest : public LoaderTest, public ::testing::WithParamInterface<PreviousLog> {};

// Without patches and plugins folders; written in text mode, so every line ends in CR LF.
TEST_P(StartupLogTest, WithoutEitherFolderHoldsExactlyTheStartupLines) {
    // With an earlier log planted, the exact comparison below fails if any of its text survives,
    // so start-up must replace the file rather than add to it.
    if (GetParam().content != nullptr) {
        game.writeFile("HXZAModLoader.log", GetParam().content);
    }
    game.startLoader();

    const std::string resources = resources::directory();
    // The run's start-up time is replaced by N before comparing. With neither folder present every
    // summary count is zero, which is what summaryLine({}) spells.
    EXPECT_EQ(startupTimeHidden(game.logText()),
              "[    info] initializing HXZAModLoader version 0.0.1...\r\n"
              "[    info] Function this.Debug.Log registered\r\n"
              "[    info] Function this.Zorblet.GetScan registered\r\n"
              "[    info] Function this.Zorblet.AddScan registered\r\n"
              "[    info] Function this.Zorblet.SetScan registered\r\n"
              "[    info] Function this.ModLoader.SetFlag registered\r\n"
              "[    info] Function this.ModLoader.GetFlag registered\r\n"
              "[    info] Function this.ModLoader.ClearFlag registered\r\n"
              "[    info] Function this.ModLoader.StorageSetInt registered\r\n"
              "[    info] Function this.ModLoader.StorageSetFloat registered\r\n"
              "[    info] Function this.ModLoader.StorageGetInt registered\r\n"
              "[    info] Function this.ModLoader.StorageGetFloat registered\r\n"
              "[    info] Loading patches...\r\n"
              "[    info] Patches directory not found (" + resources + "/patches), skipping.\r\n"
              "[    info] Loading plugins...\r\n"
              "[    info] Plugins directory not found (" + resources + "/plugins), skipping.\r\n" +
                  summaryLine({}) + "\r\n"
              "[    info] HXZAModLoader initialized!\r\n");
}

// Each line is 51 bytes, so 50 of them make 2550, and a shorter log written over it without
// truncation would leave a tail behind.
std::string longEarlierLog() {
    std::string text;
    for (int i = 0; i < 50; ++i) {
        text += "[   error] a line from an earlier run of the game\r\n";
    }
    return text;
}
// Kept at namespace scope so that the pointer c_str() gives for the row below stays valid while
// the tests run.
const std::string earlierLog = longEarlierLog();

// The lambda names each instance after its row, for example
// Log/StartupLogTest.WithoutEitherFolderHoldsExactlyTheStartupLines/FirstRun.
INSTANTIATE_TEST_SUITE_P(Log, StartupLogTest,
                         ::testing::Values(PreviousLog{"FirstRun", nullptr},
                                           PreviousLog{"LongerLogOfAnEarlierRun", earlierLog.c_str()}),
                         [](const auto& info) { return std::string(info.param.name); });

// The previous run's log never passes for this run's, also when no line of this run reaches it.
struct StaleLogCase {
    const char* name;
    // The config.toml text written before start-up. Each row sets a log level at which no line of
    // this start-up is written.
    const char* config;
};

class StaleLogTest : public LoaderTest, public ::testing::WithParamInterface<StaleLogCase> {};

TEST_P(StaleLogTest, IsEmptiedAtSetUpEvenWhenNothingReachesIt) {
    game.writeFile("HXZAModLoader.log", earlierLog);
    game.writeConfig(GetParam().config);
    game.startLoader();

    // The file must still exist and be empty: emptied, not deleted, and not left holding the
    // earlier text.
    ASSERT_TRUE(game.logExists());
    EXPECT_EQ(game.logText(), "");
    // A target frame rate of 60 is the check that start-up ran even though it wrote nothing.
    EXPECT_EQ(frameTiming::targetFrameRate(), 60) << "start-up did not run";
}

INSTANTIATE_TEST_SUITE_P(Log, StaleLogTest,
                         ::testing::Values(StaleLogCase{"QuietStartAtWarning", "[ModLoader]\nlogLevel = 3\n"},
                                           StaleLogCase{"QuietStartAtError", "[ModLoader]\nlogLevel = 4\n"},
                                           StaleLogCase{"AboveFatal", "[ModLoader]\nlogLevel = 6\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Mistakes in config.toml reach the log as warnings, right after its first line: the log does not
// exist yet when the file is read.
struct ConfigMistakeCase {
    const char* name;
    const char* config;
    std::vector<std::string> warnings; // the start of each line, and its end
};

class ConfigMistakeLogTest : public LoaderTest, public ::testing::WithParamInterface<ConfigMistakeCase> {};

TEST_P(ConfigMistakeLogTest, EachMistakeIsAWarningAfterTheFirstLine) {
    game.writeConfig(GetParam().config);
    game.startLoader();

    const std::vector<std::string> log = game.logLines();
    const std::vector<std::string>& expected = GetParam().warnings;
    // Makes sure log[1 + i] exists for every expected warning before the loop indexes it.
    ASSERT_GT(log.size(), expected.size());
    EXPECT_EQ(log[0], "[    info] initializing HXZAModLoader version 0.0.1...");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Only the first expected[i].size() characters are compared, so a row can give just the
        // start of a warning.
        EXPECT_EQ(log[1 + i].substr(0, expected[i].size()), expected[i]);
    }
    EXPECT_EQ(log.back(), "[    info] HXZAModLoader initialized!");
    EXPECT_EQ(frameTiming::targetFrameRate(), 60) << "the defaults hold";
}

INSTANTIATE_TEST_SUITE_P(
    Config, ConfigMistakeLogTest,
    ::testing::Values(
        ConfigMistakeCase{"SyntaxError", "[Patches]\nFPSLimit = 30\nSpeedup = = 2\n",
                          {"[ warning] config.toml line 3, column 11: "}},
        ConfigMistakeCase{"TypeAndName",
                          "[Patches]\nFPSLimit = 'fast'\nfpslimit = 30\n",
                          {"[ warning] config.toml: Patches.FPSLimit = \"fast\" is text, not a whole number: the default "
                           "60 is used.",
                           "[ warning] config.toml: unknown setting Patches.fpslimit, ignored (did you mean "
                           "Patches.FPSLimit?)."}}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike StaleLogTest's AboveFatal row, no earlier log is planted here, so at level 6 start-up
// must create no file at all.
TEST_F(LoaderTest, LogLevelAboveFatalCreatesNoLogFile) {
    game.writeConfig("[ModLoader]\nlogLevel = 6\n");
    game.startLoader();

    EXPECT_FALSE(game.logExists());
    EXPECT_EQ(frameTiming::targetFrameRate(), 60) << "start-up did not run";
}

} // namespace
} // namespace hxza::e2e
