#pragma once
// The loader's replacements for the host's per-frame time step and its choice of frame rate.

#include "host/layout/FrameTiming.h"

#include <cstdint>

namespace hxza::fixes {

// Replaces the host's frame-time routine: measures the frame as the host does, scales it by the
// speed factor and publishes it where the patched host code reads it. Always true.
bool frameTimeHook(host::FrameTimer* timer);

// Replaces the host's target frame-rate setter: a request for 60 becomes the frame-rate limit.
void setTargetFPSHook(std::int32_t fps);

} // namespace hxza::fixes
