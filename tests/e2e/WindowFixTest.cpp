// The black-screen fix that runs when the host builds its archive list: on for the user
// "steamuser" unless config.toml says otherwise, off for anyone else unless it says so. The
// Windows user name is the process's (under Wine: USER when the process starts), so ctest runs
// each case with the USER its name begins with.

#include "LoaderTest.h"

#include "Archive.h"
#include "Window.h"

#include <windows.h>

#include <string>
#include <vector>

namespace hxza::e2e {
namespace {

using namespace refhost;

const std::string fixLine = "[    info] Running Gamescope/Steam Deck blackscreen fix.";
const std::string listLine = "[    info] initializing archive list...";

struct FixCase {
    const char* user;
    const char* name;
    const char* config;
    bool fixRuns;
};

const FixCase fixCases[] = {
    {"steamuser", "NoKey", "", true},
    {"steamuser", "KeyFalse", "[Patches]\nSteamDeckFix = false\n", false},
    {"steamuser", "KeyZero", "[Patches]\nSteamDeckFix = 0\n", false},
    {"someone", "NoKey", "", false},
    {"someone", "KeyTrue", "[Patches]\nSteamDeckFix = true\n", true},
    {"someone", "KeyOne", "[Patches]\nSteamDeckFix = 1\n", true},
    // Only the exact name turns the fix on by default.
    {"steamuser2", "NoKey", "", false},
    {"STEAMUSER", "NoKey", "", false},
};

std::string userName() {
    char name[256];
    DWORD size = sizeof name;
    return GetUserNameA(name, &size) ? std::string(name) : std::string("<GetUserNameA failed>");
}

class WindowFixTest : public LoaderTest, public ::testing::WithParamInterface<FixCase> {};

TEST_P(WindowFixTest, HidesThenShowsTheGameWindowsParentOnlyWhenOn) {
    const FixCase& c = GetParam();
    ASSERT_EQ(userName(), c.user) << "run this case with USER=" << c.user;
    window::create();
    game.writeConfig(c.config);
    game.startLoader();
    window::clearMessages();

    archive::build();

    using Messages = std::vector<std::pair<HWND, bool>>;
    Messages messages;
    for (const window::ShowMessage& message : window::showMessages()) {
        messages.emplace_back(message.window, message.shown);
    }
    const Messages hiddenThenShown{{window::parent(), false}, {window::parent(), true}};
    EXPECT_EQ(messages, c.fixRuns ? hiddenThenShown : Messages{});
    EXPECT_TRUE(IsWindowVisible(window::parent()));

    const std::vector<std::string> log = game.logLines();
    if (c.fixRuns) {
        EXPECT_LT(indexOf(log, fixLine), indexOf(log, listLine)) << "the fix runs before the list is built";
    } else {
        EXPECT_EQ(indexOf(log, fixLine), log.size());
    }
    EXPECT_EQ(archive::names(), (std::vector<std::string>{"HXDBP", "HXDBS", "HXDBA", "HXDB"}));
}

INSTANTIATE_TEST_SUITE_P(Users, WindowFixTest, ::testing::ValuesIn(fixCases), [](const auto& info) {
    return std::string(info.param.user) + "_" + info.param.name;
});

} // namespace
} // namespace hxza::e2e
