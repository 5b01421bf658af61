// The per-frame hook against fake host routines in the fake image. The baseline calls the same
// routines through the same image addresses, as the host's own frame step would, and stores the
// delta: the difference is what the hook adds per frame.

#include "FakeImage.h"

#include "fixes/FrameTiming.h"
#include "host/layout/FrameTiming.h"
#include "host/layout/Resources.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace hxza::host;

// Fake host routines: a clock that advances one 60th of a second per frame, no fixed frame rate,
// and a resource step that counts frames.
double clockNow = 0.0;

float fakeGetTimeDelta(double* timeStamp) {
    clockNow += 1.0 / 60.0;
    const auto delta = static_cast<float>(clockNow - *timeStamp);
    *timeStamp = clockNow;
    return delta;
}

bool fakeUseTargetDelta() {
    return false;
}

std::int32_t fakeGetTargetFPS() {
    return 60;
}

void fakeFrameResources(void* resourceManager) {
    ++*static_cast<std::uint64_t*>(resourceManager);
}

std::uint64_t frames = 0;

void prepareImage() {
    auto& image = hxza::bench::FakeImage::instance();
    image.plantJump(getTimeDeltaRoutine, reinterpret_cast<const void*>(&fakeGetTimeDelta));
    image.plantJump(useTargetDeltaRoutine, reinterpret_cast<const void*>(&fakeUseTargetDelta));
    image.plantJump(getTargetFPSRoutine, reinterpret_cast<const void*>(&fakeGetTargetFPS));
    image.plantJump(frameResourceRoutine, reinterpret_cast<const void*>(&fakeFrameResources));
    image.at<ResourceManagerContextLayout>(resourceManagerContext)->resourceManager = &frames;
}

void FrameTimeHook(benchmark::State& state) {
    prepareImage();
    FrameTimer timer{};
    for (auto _ : state) {
        hxza::fixes::frameTimeHook(&timer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FrameTimeHook);

void FrameTimeHook_baseline(benchmark::State& state) {
    prepareImage();
    auto& image = hxza::bench::FakeImage::instance();
    const auto getTimeDelta = reinterpret_cast<float (*)(double*)>(image.at<char>(getTimeDeltaRoutine));
    const auto useTargetDelta = reinterpret_cast<bool (*)()>(image.at<char>(useTargetDeltaRoutine));
    const auto getTargetFPS = reinterpret_cast<std::int32_t (*)()>(image.at<char>(getTargetFPSRoutine));
    const auto frameResources = reinterpret_cast<void (*)(void*)>(image.at<char>(frameResourceRoutine));
    void* resourceManager = image.at<ResourceManagerContextLayout>(resourceManagerContext)->resourceManager;
    FrameTimer timer{};
    for (auto _ : state) {
        timer.frameDelta = getTimeDelta(&timer.timeStamp);
        if (useTargetDelta()) {
            timer.frameDelta = static_cast<float>(1.0 / getTargetFPS());
        }
        frameResources(resourceManager);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FrameTimeHook_baseline);

} // namespace
