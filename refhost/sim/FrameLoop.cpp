#include "FrameLoop.h"

#include "AccessorMap.h"
#include "HostRoutines.h"
#include "Image.h"

#include <cstring>

namespace refhost::frameLoop {
namespace {

FrameTimer frameTimer;
CallRecord frameTimeCalls;
CallRecord targetFpsCalls;

// bool (FrameTimer*): the host's own time step.
bool hostFrameTime(FrameTimer* t) {
    frameTimeCalls.record();
    t->frameDelta = hostOwnDelta;
    image::write(map::hostOwnFrameDeltas, hostOwnDelta);
    image::write(map::hostOwnFrameDeltas + 4, hostOwnDelta * 0.5f);
    return false;
}

// void (int32): the host's own choice of frame rate, taken as asked.
void hostSetTargetFps(std::int32_t fps) {
    targetFpsCalls.record();
    image::write(map::targetFrameRate, fps);
}

// A host routine that returns the float its rip-relative displacement at `displacement`
// addresses: F3 0F 10 05 disp32 (movss xmm0, [rip + disp32]), C3 (ret). The displacement counts
// from the end of the instruction, which is the end of the displacement.
void writeDeltaReader(HostOffset displacement, HostOffset target) {
    const auto disp = static_cast<std::int32_t>(target - (displacement + 4));
    std::uint8_t code[9] = {0xF3, 0x0F, 0x10, 0x05};
    std::memcpy(code + 4, &disp, sizeof disp);
    code[8] = 0xC3;
    image::writeRaw(displacement - 4, code, sizeof code);
}

float readDelta(HostOffset displacement) {
    return image::routine<float (*)()>(displacement - 4)();
}

} // namespace

void install() {
    frameTimer = {};
    std::memcpy(frameTimer.unknown00, timerUnknownBytes, sizeof timerUnknownBytes);
    frameTimer.timeStamp = initialTimeStamp;
    frameTimeCalls = {};
    targetFpsCalls = {};
    image::plantJump(map::frameTimeRoutine, reinterpret_cast<const void*>(&hostFrameTime));
    image::plantJump(map::setTargetFpsRoutine, reinterpret_cast<const void*>(&hostSetTargetFps));
    image::write(map::hostOwnFrameDeltas, 0.0f);
    image::write(map::hostOwnFrameDeltas + 4, 0.0f);
    writeDeltaReader(map::scaledDeltaDisplacement, map::hostOwnFrameDeltas);
    for (const HostOffset displacement : map::halfDeltaDisplacements) {
        writeDeltaReader(displacement, map::hostOwnFrameDeltas + 4);
    }
}

void setMeasuredDelta(float delta) {
    hostRoutines::setResult(map::getTimeDeltaRoutine, hostRoutines::bits(delta));
}

void setUseTargetDelta(bool use) {
    hostRoutines::setResult(map::useTargetDeltaRoutine, use ? 1 : 0);
}

void setTargetFps(std::int32_t fps) {
    hostRoutines::setResult(map::getTargetFpsRoutine, static_cast<std::uint32_t>(fps));
}

Frame runFrame() {
    Frame frame{};
    frame.result = image::routine<bool (*)(FrameTimer*)>(map::frameTimeRoutine)(&frameTimer);
    frame.timerDelta = frameTimer.frameDelta;
    frame.scaledDelta = readDelta(map::scaledDeltaDisplacement);
    for (std::size_t i = 0; i < 2; ++i) {
        frame.halfDeltas[i] = readDelta(map::halfDeltaDisplacements[i]);
    }
    return frame;
}

const FrameTimer& timer() {
    return frameTimer;
}

void requestTargetFps(std::int32_t fps) {
    image::routine<void (*)(std::int32_t)>(map::setTargetFpsRoutine)(fps);
}

const CallRecord& hostFrameTimeCalls() {
    return frameTimeCalls;
}

const CallRecord& hostTargetFpsCalls() {
    return targetFpsCalls;
}

} // namespace refhost::frameLoop
