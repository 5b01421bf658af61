// The loader writes nothing into a program that is not the host build it was made for. The
// reference host passes every check; here each row makes it fail one, in its start-up slot before
// the loader is loaded, or in its pages once the loader is loaded and before the host starts it.
// Programs that are not the game at all: ProxyTest.cpp.

#include "ImageChanges.h"
#include "LoaderTest.h"

#include "AccessorMap.h"
#include "HostMap.h"
#include "Image.h"
#include "Resources.h"
#include "Startup.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace hxza::e2e {
namespace {

using namespace refhost;

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string refusalLine(const std::string& check) {
    return "[   error] This program is not the game build HXZAModLoader 0.0.1 was made for (" + check +
           "): nothing was changed, the game runs without mods.";
}

// Gives the page of `offset` another protection, as a build whose sections lie elsewhere has it.
void protectPage(HostOffset offset, DWORD protection) {
    DWORD former = 0;
    ASSERT_TRUE(VirtualProtect(image::at(offset), 1, protection, &former)) << "error " << GetLastError();
}

// What the start-up slot holds when the loader is loaded.
struct SlotCase {
    const char* name;
    std::uint64_t (*value)(); // absolute address
};

const SlotCase slotCases[] = {
    {"Null", [] { return std::uint64_t{0}; }},
    // The host's own data: readable, not code.
    {"HostData", [] { return reinterpret_cast<std::uint64_t>(image::at(map::appContext)); }},
    // Code, but not the program's: the loader's slot must lead into the image.
    {"CodeOutsideTheImage", [] { return reinterpret_cast<std::uint64_t>(&GetTickCount); }},
};

class SlotGuardTest : public LoaderTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(SlotGuardTest, LoadingWritesNothingAndTheLogSaysWhy) {
    const std::uint64_t slot = GetParam().value();
    image::write(map::startupSlot, slot);
    const auto before = image::snapshot();

    game.loadLoader();

    EXPECT_EQ(strayChanges(before, image::snapshot(), {}), std::vector<Range>{});
    EXPECT_EQ(game.logLines(), std::vector<std::string>{refusalLine(
                                   "the start-up function pointer at host offset " + hex(map::startupSlot) + " holds " +
                                   hex(slot) + ", which is not an address of its code")});
}

INSTANTIATE_TEST_SUITE_P(StartupSlot, SlotGuardTest, ::testing::ValuesIn(slotCases),
                         [](const ::testing::TestParamInfo<SlotCase>& info) { return info.param.name; });

// A page that is not what the loader needs when the host starts it.
struct PageCase {
    const char* name;
    HostOffset offset;
    DWORD protection;
    const char* check;
};

const PageCase pageCases[] = {
    {"RedirectedRoutineNotExecutable", map::frameTimeRoutine, PAGE_READWRITE,
     "the frame-time routine at host offset 0x52B6D0 is not executable code"},
    {"PatchedCodeNotExecutable", map::scaledDeltaDisplacement, PAGE_READONLY,
     "the frame-timing patch at host offset 0x582CF1 is not executable code"},
    {"CalledRoutineNotExecutable", map::endThreadRoutine, PAGE_READONLY,
     "the endThread routine at host offset 0x8344C8 is not executable code"},
    {"WrittenGlobalReadOnly", map::targetFrameRate, PAGE_READONLY,
     "the target frame rate at host offset 0xBF5F4C is not writable data"},
    {"WrittenGlobalUnreachable", map::archiveCount, PAGE_NOACCESS,
     "the archive count at host offset 0xF20770 is not writable data"},
};

class PageGuardTest : public LoaderTest, public ::testing::WithParamInterface<PageCase> {};

// The host's start-up function still runs and its result reaches the host; the start-up slot
// holds it again, so the program is as it was before the loader came.
TEST_P(PageGuardTest, StartWritesNothingAndTheLogSaysWhy) {
    const auto before = image::snapshot();
    game.loadLoader();
    protectPage(GetParam().offset, GetParam().protection);
    startup::setResult(0x5A);

    EXPECT_EQ(game.callStartupSlot(), 0x5A);

    EXPECT_EQ(startup::calls().size(), 1u);
    EXPECT_EQ(image::read<std::uintptr_t>(map::startupSlot), reinterpret_cast<std::uintptr_t>(startup::hostFunction()));
    protectPage(GetParam().offset, image::protectionOf(GetParam().offset));
    EXPECT_EQ(strayChanges(before, image::snapshot(), {}), std::vector<Range>{});
    EXPECT_EQ(resources::calls().count, 0u) << "the loader started";
    EXPECT_EQ(game.logLines(), std::vector<std::string>{refusalLine(GetParam().check)});
}

INSTANTIATE_TEST_SUITE_P(Pages, PageGuardTest, ::testing::ValuesIn(pageCases),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return info.param.name; });

// The reference host, as the game, passes: the loader starts and patches it.
TEST_F(LoaderTest, TheReferenceHostPassesTheBuildCheck) {
    game.startLoader();
    EXPECT_EQ(game.logLines().back(), "[    info] HXZAModLoader initialized!");
    EXPECT_EQ(image::readBytes(map::frameTimeRoutine, 2), (std::vector<std::uint8_t>{0x48, 0xB8}));
}

} // namespace
} // namespace hxza::e2e
