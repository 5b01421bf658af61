// Loading the loader and the host's call through its start-up slot.

#include "ImageChanges.h"
#include "LoaderTest.h"

#include "HostMap.h"
#include "Image.h"
#include "Resources.h"
#include "Startup.h"

#include <array>
#include <cstdint>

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

} // namespace
} // namespace hxza::e2e
