// Frames and target frame rates as the host runs them once the loader has started: the loader's
// frame step and frame-rate choice run in place of the host's, and the host's code reads the
// delta the loader publishes.

#include "LoaderTest.h"

#include "AccessorMap.h"
#include "FrameLoop.h"
#include "FrameTiming.h"
#include "HostRoutines.h"
#include "Image.h"

#include <cstring>

namespace hxza::e2e {
namespace {

using namespace refhost;

struct FrameCase {
    const char* name;
    const char* config;
    float measured;      // what the host's time measurement reports
    bool useTarget;      // the host's switch to a fixed step
    std::int32_t target; // the host's target frame rate
    float scaled;        // what the host must read: the frame's delta times the speed factor
};

// Where the host reads half the delta, a speed factor of 2 gives it the unscaled delta.
const FrameCase frameCases[] = {
    {"NoConfig", "", 0.0125f, false, 60, 0.0125f},
    {"SpeedTwo", "[Patches]\nSpeedup = 2\n", 0.0125f, false, 60, 2 * 0.0125f},
    {"SpeedHalf", "[Patches]\nSpeedup = 0.5\n", 0.0125f, false, 60, 0.5f * 0.0125f},
    // Outside (0.1, 20) the factor stays 1. The bounds are compared as floats: the float 0.1
    // lies just above the double 0.1.
    {"SpeedTwentyIgnored", "[Patches]\nSpeedup = 20.0\n", 0.0125f, false, 60, 0.0125f},
    {"SpeedTenthIgnored", "[Patches]\nSpeedup = 0.1\n", 0.0125f, false, 60, 0.0125f},
    {"SpeedJustAboveATenth", "[Patches]\nSpeedup = 0.11\n", 0.0125f, false, 60, 0.11f * 0.0125f},
    {"SpeedJustBelowTwenty", "[Patches]\nSpeedup = 19.9\n", 0.0125f, false, 60, 19.9f * 0.0125f},
    // A fixed step is exactly one over the target, whatever was measured.
    {"TargetDelta", "", 0.5f, true, 30, static_cast<float>(1.0 / 30)},
    {"TargetDeltaSpeedTwo", "[Patches]\nSpeedup = 2.0\n", 0.5f, true, 144, 2 * static_cast<float>(1.0 / 144)},
};

class FrameTest : public LoaderTest, public ::testing::WithParamInterface<FrameCase> {};

// The host's resource routine, wrapped so that it notes the two deltas the host can read at the
// moment it runs: the loader's frame step publishes them before calling it.
struct PublishedDeltas {
    float scaled;
    float half;
};
PublishedDeltas seenByResourceRoutine{};
void (*hostResourceRoutine)(void*) = nullptr;

void noteDeltasThenRunHostResourceRoutine(void* manager) {
    seenByResourceRoutine = {image::read<float>(map::scaledFrameDelta), image::read<float>(map::halfScaledFrameDelta)};
    hostResourceRoutine(manager);
}

void wrapHostResourceRoutine() {
    // The reference host's routine stub is 48 B8 imm64 FF E0: the routine is its imm64.
    hostResourceRoutine = reinterpret_cast<void (*)(void*)>(image::read<std::uintptr_t>(map::frameResourceRoutine + 2));
    image::plantJump(map::frameResourceRoutine, reinterpret_cast<const void*>(&noteDeltasThenRunHostResourceRoutine));
}

TEST_P(FrameTest, HostReadsTheScaledDeltaAndItsHalf) {
    const FrameCase& c = GetParam();
    game.writeConfig(c.config);
    game.startLoader();
    frameLoop::setMeasuredDelta(c.measured);
    frameLoop::setUseTargetDelta(c.useTarget);
    frameLoop::setTargetFps(c.target);
    hostRoutines::clearCalls();
    wrapHostResourceRoutine();

    // The resource manager is looked up anew on every frame.
    std::uint8_t otherManager[16];
    void* const managers[] = {hostRoutines::resourceManager(), otherManager, hostRoutines::resourceManager()};
    for (void* manager : managers) {
        hostRoutines::setResourceManager(manager);
        image::write<float>(map::scaledFrameDelta, -1.0f);
        image::write<float>(map::halfScaledFrameDelta, -1.0f);
        const frameLoop::Frame frame = frameLoop::runFrame();

        EXPECT_TRUE(frame.result);
        EXPECT_EQ(frame.timerDelta, c.scaled);
        EXPECT_EQ(frame.scaledDelta, c.scaled);
        EXPECT_EQ(frame.halfDeltas[0], c.scaled * 0.5f);
        EXPECT_EQ(frame.halfDeltas[1], c.scaled * 0.5f);
        EXPECT_EQ(image::read<float>(map::scaledFrameDelta), c.scaled);
        EXPECT_EQ(image::read<float>(map::halfScaledFrameDelta), c.scaled * 0.5f);

        const auto measurements = hostRoutines::callsTo(map::getTimeDeltaRoutine);
        ASSERT_FALSE(measurements.empty());
        EXPECT_EQ(measurements.back().args[0], hostRoutines::bits(&frameLoop::timer().timeStamp));
        const auto resourceCalls = hostRoutines::callsTo(map::frameResourceRoutine);
        ASSERT_FALSE(resourceCalls.empty());
        EXPECT_EQ(resourceCalls.back().args[0], hostRoutines::bits(manager));
        EXPECT_EQ(seenByResourceRoutine.scaled, c.scaled) << "the resource routine ran before the delta was published";
        EXPECT_EQ(seenByResourceRoutine.half, c.scaled * 0.5f);
    }
    EXPECT_EQ(hostRoutines::callsTo(map::getTimeDeltaRoutine).size(), 3u);
    EXPECT_EQ(hostRoutines::callsTo(map::frameResourceRoutine).size(), 3u);
    EXPECT_EQ(frameLoop::hostFrameTimeCalls().count, 0u) << "the host's own frame-time routine ran";
    EXPECT_EQ(std::memcmp(frameLoop::timer().unknown00, frameLoop::timerUnknownBytes, 8), 0);
    EXPECT_EQ(frameLoop::timer().timeStamp, frameLoop::initialTimeStamp);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameTest, ::testing::ValuesIn(frameCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TargetCase {
    const char* name;
    const char* config;
    std::int32_t request;
    std::int32_t written;
};

const TargetCase targetCases[] = {
    {"SixtyWithoutLimit", "", 60, 60},
    {"SixtyBecomesTheLimit", "[Patches]\nFPSLimit = 144\n", 60, 144},
    {"ThirtyStaysThirty", "[Patches]\nFPSLimit = 144\n", 30, 30},
    {"TheLimitItself", "[Patches]\nFPSLimit = 144\n", 144, 144},
    {"ZeroPassesUnchanged", "[Patches]\nFPSLimit = 144\n", 0, 0},
    // A refused limit leaves the limit at 60.
    {"SixtyAfterARefusedLimit", "[Patches]\nFPSLimit = 0\n", 60, 60},
};

class TargetFpsTest : public LoaderTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetFpsTest, HostRequestIsWrittenWithSixtyReplacedByTheLimit) {
    const TargetCase& c = GetParam();
    game.writeConfig(c.config);
    game.startLoader();
    image::write<std::int32_t>(map::targetFrameRate, frameTiming::initialTargetFrameRate);

    frameLoop::requestTargetFps(c.request);

    EXPECT_EQ(frameTiming::targetFrameRate(), c.written);
    EXPECT_EQ(frameLoop::hostTargetFpsCalls().count, 0u) << "the host's own routine ran";
}

INSTANTIATE_TEST_SUITE_P(Requests, TargetFpsTest, ::testing::ValuesIn(targetCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace hxza::e2e
