// The habits of the host's compiled code that the loader must live with: the host keeps values in
// callee-saved registers across every call into a redirected site, and its narrow results (8-bit
// booleans, 32-bit integers) leave garbage in the rest of rax. The reference host forces both
// (RegisterChecks.h): it calls the sites through a thunk that checks the registers afterwards,
// and its narrow-result routines return through a thunk that garbles the upper bits.

#include "SaveTest.h"
#include "ScriptTest.h"

#include "AccessorMap.h"
#include "Archive.h"
#include "FrameLoop.h"
#include "FrameTiming.h"
#include "HostRoutines.h"
#include "Image.h"
#include "RegisterChecks.h"
#include "ScriptHost.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace hxza::e2e {
namespace {

using namespace refhost;

// Every redirected site the host returns from, reached the way the game reaches it.
TEST_F(SaveTest, EveryRedirectedSiteKeepsTheHostsCalleeSavedRegisters) {
    frameLoop::runFrame();
    frameLoop::requestTargetFps(60);
    frameLoop::requestTargetFps(30);
    sq::closeVM(scriptHost::createVM());
    archive::build();
    ASSERT_EQ(saves::save(4).result, gamemap::saveSucceeded);
    ASSERT_EQ(saves::load(4).result, gamemap::loadSucceeded);

    for (const HostOffset site : registerChecks::calleeSavedSites) {
        EXPECT_GE(registerChecks::checkedCalls(site), 1u) << std::hex << "host offset 0x" << site << " never returned";
    }
    EXPECT_EQ(registerChecks::problems(), std::vector<std::string>{});
}

// The check itself: host code at a checked site that changes callee-saved registers is caught,
// register by register.
TEST_F(LoaderTest, CalleeSavedCheckNamesEveryRegisterAChangedSiteLeftChanged) {
    constexpr HostOffset clobbering = map::spareBegin + 0x2000;
    image::writeBytes(clobbering, {
                                      0x48, 0xC7, 0xC3, 0x01, 0x00, 0x00, 0x00, // mov rbx, 1
                                      0x4D, 0x31, 0xE4,                         // xor r12, r12
                                      0x66, 0x0F, 0xEF, 0xFF,                   // pxor xmm7, xmm7
                                      0x31, 0xC0,                               // xor eax, eax
                                      0xC3,                                     // ret
                                  });
    image::plantJump(map::frameTimeRoutine, image::at(clobbering));

    frameLoop::runFrame();

    EXPECT_EQ(registerChecks::checkedCalls(map::frameTimeRoutine), 1u);
    const auto problems = registerChecks::problems();
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_NE(problems[0].find("rbx"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("r12"), std::string::npos) << problems[1];
    EXPECT_NE(problems[2].find("xmm7"), std::string::npos) << problems[2];
}

// What the host's narrow-result routines leave in rax: their result below, garbage above.
TEST_F(LoaderTest, NarrowResultsCarryGarbageAboveThem) {
    for (const registerChecks::NarrowResult& narrow : registerChecks::narrowResults) {
        hostRoutines::setResult(narrow.routine, 1);
    }
    for (const registerChecks::NarrowResult& narrow : registerChecks::narrowResults) {
        if (narrow.routine == map::vfsReadFileRoutine) {
            continue; // it reads the path it is given
        }
        const std::uint64_t rax = image::routine<std::uint64_t (*)()>(narrow.routine)();
        const std::uint64_t low = (std::uint64_t{1} << narrow.bits) - 1;
        EXPECT_EQ(rax & low, 1u) << std::hex << narrow.routine;
        EXPECT_EQ(rax & ~low, registerChecks::resultGarbage & ~low) << std::hex << narrow.routine;
    }
}

// The frame-time step reads useTargetDelta as the bool it is and getTargetFPS as the 32-bit
// integer it is, whatever lies above them.
TEST_F(LoaderTest, FrameTimeStepReadsTheHostsNarrowResultsAsNarrow) {
    game.startLoader();
    const struct {
        const char* what;
        bool useTarget;
        std::int32_t fps;
        float delta;
    } rows[] = {
        {"measured delta: false with garbage above", false, 30, 0.0125f},
        {"target delta: true with garbage above", true, 30, static_cast<float>(1.0 / 30)},
        {"target delta of a negative rate", true, -40, static_cast<float>(1.0 / -40)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        frameLoop::setMeasuredDelta(0.0125f);
        frameLoop::setUseTargetDelta(row.useTarget);
        frameLoop::setTargetFps(row.fps);
        const frameLoop::Frame frame = frameLoop::runFrame();
        EXPECT_TRUE(frame.result);
        EXPECT_EQ(frame.timerDelta, row.delta);
        EXPECT_EQ(frame.scaledDelta, row.delta);
    }
}

// The archive list lists "HXDBSP" when the host routine returns exactly 1 as its 32-bit result.
TEST_F(LoaderTest, ArchiveListReadsTheSpArchiveAnswerAsA32BitInteger) {
    game.startLoader();
    for (const std::uint64_t answer : {1, 0, 2}) {
        SCOPED_TRACE(answer);
        image::write<std::uint64_t>(map::archiveCount, 0); // an empty list for each build
        hostRoutines::setResult(map::hasSpArchiveRoutine, answer);
        archive::build();
        const auto names = archive::names();
        const bool listed = std::find(names.begin(), names.end(), "HXDBSP") != names.end();
        EXPECT_EQ(listed, answer == 1);
    }
}

} // namespace
} // namespace hxza::e2e
