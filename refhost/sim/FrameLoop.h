#pragma once
// The host's frame loop: each frame the host runs its frame-time routine on its frame timer, then
// its code reads the frame delta; now and then it picks a target frame rate. The host's own
// routines do something recognisable of their own, so a test sees whether they or the loader's
// replacements ran.

#include "Events.h"

#include <cstddef>
#include <cstdint>

namespace refhost::frameLoop {

// The host record the frame-time routine takes.
struct FrameTimer {
    std::uint8_t unknown00[8]; // 0x00: host data the frame step leaves alone
    double timeStamp;          // 0x08: the host's time measurement takes it by address
    float frameDelta;          // 0x10: the frame's delta
};
static_assert(offsetof(FrameTimer, timeStamp) == 0x08);
static_assert(offsetof(FrameTimer, frameDelta) == 0x10);

// What the host's own frame-time routine puts everywhere: no real frame lasts 1000 s.
inline constexpr float hostOwnDelta = 1000.0f;
// The frame timer's bytes before the first frame.
inline constexpr std::uint8_t timerUnknownBytes[8] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
inline constexpr double initialTimeStamp = 1234.5;

// Plants the host's own frame-time and target-frame-rate routines and the instructions that read
// the frame delta, and resets the timer. Run after frameTiming::install().
void install();

// The host's time measurement (host routines, see HostRoutines.h).
void setMeasuredDelta(float delta);
void setUseTargetDelta(bool use);
void setTargetFps(std::int32_t fps);

// One frame as the host sees it.
struct Frame {
    bool result;         // what the frame-time routine returned
    float timerDelta;    // the frame timer's delta afterwards
    float scaledDelta;   // what the host's code reads as the frame delta
    float halfDeltas[2]; // what the two host instructions that read half the delta read
};
// The host calls its frame-time routine with its frame timer, then reads the delta.
Frame runFrame();
const FrameTimer& timer();

// The host asks for `fps` frames per second through its target-frame-rate routine.
void requestTargetFps(std::int32_t fps);

// Calls of the host's own routines (not of what replaces them).
const CallRecord& hostFrameTimeCalls();
const CallRecord& hostTargetFpsCalls();

} // namespace refhost::frameLoop
