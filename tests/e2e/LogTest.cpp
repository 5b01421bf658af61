// The log file that start-up writes in the game folder.

#include "LoaderTest.h"

#include "FrameTiming.h"
#include "Resources.h"

namespace hxza::e2e {
namespace {

using namespace refhost;

struct PreviousLog {
    const char* name;
    const char* content; // nullptr: no earlier log file
};

class StartupLogTest : public LoaderTest, public ::testing::WithParamInterface<PreviousLog> {};

// Without patches and plugins folders; written in text mode, so every line ends in CR LF.
TEST_P(StartupLogTest, WithoutEitherFolderHoldsExactlyTheStartupLines) {
    if (GetParam().content != nullptr) {
        game.writeFile("HXZAModLoader.log", GetParam().content);
    }
    game.startLoader();

    const std::string resources = resources::directory();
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

std::string longEarlierLog() {
    std::string text;
    for (int i = 0; i < 50; ++i) {
        text += "[   error] a line from an earlier run of the game\r\n";
    }
    return text;
}
const std::string earlierLog = longEarlierLog();

INSTANTIATE_TEST_SUITE_P(Log, StartupLogTest,
                         ::testing::Values(PreviousLog{"FirstRun", nullptr},
                                           PreviousLog{"LongerLogOfAnEarlierRun", earlierLog.c_str()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, LogLevelAboveFatalCreatesNoLogFile) {
    game.writeConfig("[ModLoader]\nlogLevel = 6\n");
    game.startLoader();

    EXPECT_FALSE(game.logExists());
    EXPECT_EQ(frameTiming::targetFrameRate(), 60) << "start-up did not run";
}

} // namespace
} // namespace hxza::e2e
