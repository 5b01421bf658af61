// Loading the loader and the host's call through its start-up slot.

#include "ImageChanges.h"
#include "LoaderTest.h"

#include "HostMap.h"
#include "Image.h"
#include "Resources.h"
#include "Startup.h"

#include <io.h>

#include <array>
#include <cstdint>
#include <cstdio>

namespace hxza::e2e {
namespace {

using namespace refhost;

const std::string initializingLine = "[    info] initializing HXZAModLoader version 0.0.1...";
const std::string initializedLine = "[    info] HXZAModLoader initialized!";

std::array<void*, 4> expectedStartupArgs() {
    std::array<void*, 4> args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        args[i] = reinterpret_cast<void*>(Scenario::startupArgs[i]);
    }
    return args;
}

bool insideModule(HMODULE module, std::uintptr_t address) {
    const auto begin = reinterpret_cast<std::uintptr_t>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(begin + dos->e_lfanew);
    return begin <= address && address < begin + nt->OptionalHeader.SizeOfImage;
}

TEST_F(LoaderTest, LoadingOnlySwapsTheStartupSlot) {
    const auto before = image::snapshot();
    const HMODULE loader = game.loadLoader();
    const auto after = image::snapshot();

    EXPECT_EQ(strayChanges(before, after, {{map::startupSlot, map::startupSlot + 8}}), std::vector<Range>{});
    const auto slot = image::read<std::uintptr_t>(map::startupSlot);
    EXPECT_NE(slot, reinterpret_cast<std::uintptr_t>(startup::hostFunction()));
    EXPECT_TRUE(insideModule(loader, slot)) << "the start-up slot must lead into the loader";
    // Nothing starts while the library loads.
    EXPECT_TRUE(startup::calls().empty());
    EXPECT_EQ(resources::calls().count, 0u);
    EXPECT_FALSE(game.logExists());
}

TEST_F(LoaderTest, StartupSlotRunsTheHostFunctionFirstThenStartsTheLoaderOnce) {
    bool logExistedDuringHostStartup = true;
    startup::setObserver([&] { logExistedDuringHostStartup = game.logExists(); });
    startup::setResult(0x5A);

    EXPECT_EQ(game.startLoader(), 0x5A);

    ASSERT_EQ(startup::calls().size(), 1u);
    EXPECT_EQ(startup::calls()[0].args, expectedStartupArgs());
    EXPECT_FALSE(logExistedDuringHostStartup) << "the loader started before the host's own start-up function ran";
    ASSERT_NE(resources::calls().count, 0u) << "the loader never asked the host for its resource directory";
    EXPECT_LT(startup::calls()[0].event, resources::calls().firstEvent);
    const std::vector<std::string> log = game.logLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(std::count(log.begin(), log.end(), initializingLine), 1);
    EXPECT_EQ(log.back(), initializedLine);

    // Should the host call through the slot again, its function runs again and the loader
    // stays as it is.
    const std::size_t resourceCalls = resources::calls().count;
    startup::setResult(0xA5);
    EXPECT_EQ(game.callStartupSlot(), 0xA5);
    ASSERT_EQ(startup::calls().size(), 2u);
    EXPECT_EQ(startup::calls()[1].args, expectedStartupArgs());
    EXPECT_EQ(game.logLines(), log);
    EXPECT_EQ(resources::calls().count, resourceCalls);
}

// The console, as a player sees it. The game is a windowed program without a console. Under
// Wine the test program starts attached to a console it cannot write to, on which AllocConsole
// fails, so the test lets go of it first. Wine gives a console a window, and lets it show text,
// only with a display (xvfb-run), as for the window tests.
struct ConsoleCase {
    const char* name;
    const char* config;
    bool console;
};

const ConsoleCase consoleCases[] = {
    {"EnableConsoleOne", "[ModLoader]\nenableConsole = 1\n", true},
    {"EnableConsoleZero", "[ModLoader]\nenableConsole = 0\n", false},
    // A text is not a boolean: the default, no console.
    {"EnableConsoleText", "[ModLoader]\nenableConsole = \"yes\"\n", false},
};

class ConsoleTest : public LoaderTest, public ::testing::WithParamInterface<ConsoleCase> {};

// The process has a console exactly when its screen buffer can be opened.
HANDLE openConsoleOutput() {
    return CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// One row of the console's screen buffer, without the blanks that fill it to the right.
std::string consoleRow(HANDLE console, SHORT row) {
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    GetConsoleScreenBufferInfo(console, &buffer);
    std::string line(static_cast<std::size_t>(buffer.dwSize.X), ' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterA(console, line.data(), static_cast<DWORD>(line.size()), COORD{0, row}, &read);
    line.resize(read);
    return line.substr(0, line.find_last_not_of(' ') + 1);
}

// The processes a new console starts (its host, and Wine's desktop process with the first window)
// must not inherit ctest's output pipe: ctest would wait for them after this test has ended.
void keepFromChildProcesses(HANDLE handle) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
}

TEST_P(ConsoleTest, OpensTheConsoleBeforeTheLogWhenAsked) {
    game.writeConfig(GetParam().config);
    FreeConsole();
    ASSERT_EQ(openConsoleOutput(), INVALID_HANDLE_VALUE);
    // The loader reopens the C runtime's standard streams on its console; this test's own
    // output goes back to where ctest reads it afterwards.
    std::fflush(stdout);
    std::fflush(stderr);
    const int testOut = _dup(_fileno(stdout));
    const int testErr = _dup(_fileno(stderr));
    for (const DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        keepFromChildProcesses(GetStdHandle(stream));
    }
    for (const int descriptor : {testOut, testErr}) {
        keepFromChildProcesses(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
    }

    game.startLoader();

    std::fflush(stdout);
    std::fflush(stderr);
    _dup2(testOut, _fileno(stdout));
    _dup2(testErr, _fileno(stderr));
    const HANDLE console = openConsoleOutput();
    if (!GetParam().console) {
        EXPECT_EQ(console, INVALID_HANDLE_VALUE) << "a console was opened";
        return;
    }
    ASSERT_NE(console, INVALID_HANDLE_VALUE) << "no console was opened";
    EXPECT_NE(GetConsoleWindow(), nullptr) << "the console has no window: is there a display?";
    // The log's first line reached the console: it existed before the log did.
    EXPECT_EQ(consoleRow(console, 0), initializingLine);
    CloseHandle(console);
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleTest, ::testing::ValuesIn(consoleCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace hxza::e2e
