#pragma once
// The host's frame timing: its target frame rate and the host code that the loader's frame-time
// patches rewrite.

#include <cstdint>

namespace refhost::frameTiming {

// The target frame rate the host starts with: no real frame rate, so any write shows.
inline constexpr std::int32_t initialTargetFrameRate = 0x2A2A2A2A;

// Sets the target frame rate to its initial value and puts host code at the VSync switch, the
// fixed-patch sites and the frame-time routines.
void install();

std::int32_t targetFrameRate();

} // namespace refhost::frameTiming
