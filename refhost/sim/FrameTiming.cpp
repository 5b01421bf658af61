#include "FrameTiming.h"

#include "HostMap.h"
#include "Image.h"

namespace refhost::frameTiming {
namespace {

// Enough host code around each rewritten byte run for a test to see a write that strays.
constexpr std::size_t codeSpan = 16;

} // namespace

void install() {
    image::write<std::int32_t>(map::targetFrameRate, initialTargetFrameRate);
    image::fillCode(map::vsyncSwitch, codeSpan);
    for (const map::FixedPatch& patch : map::fixedPatches) {
        image::fillCode(patch.offset, codeSpan);
    }
    image::fillCode(map::frameTimeRoutine, codeSpan);
    image::fillCode(map::setTargetFpsRoutine, codeSpan);
}

std::int32_t targetFrameRate() {
    return image::read<std::int32_t>(map::targetFrameRate);
}

} // namespace refhost::frameTiming
