#include "fixes/FrameTiming.h"

#include "core/ModLoaderImpl.h"
#include "host/HostMemory.h"
#include "host/layout/Resources.h"

#include <HXZAModLoader/HostAccessors.h>

namespace hxza::fixes {

// Runs once per frame: no allocation, no logging.
bool frameTimeHook(host::FrameTimer* timer) {
    timer->frameDelta = getTimeDelta(&timer->timeStamp);
    if (useTargetDelta()) {
        timer->frameDelta = static_cast<float>(1.0 / getTargetFPS());
    }
    HXZAModLoader& loader = modLoader;
    timer->frameDelta = loader.getSpeedup() * timer->frameDelta;
    *host::at<float>(host::scaledFrameDelta) = timer->frameDelta;
    *host::at<float>(host::halfScaledFrameDelta) = timer->frameDelta * 0.5f;

    const auto* resources = reinterpret_cast<host::ResourceManagerContextLayout*>(getResourceManagerContext());
    host::routine<void (*)(void*)>(host::frameResourceRoutine)(resources->resourceManager);
    return true;
}

void setTargetFPSHook(std::int32_t fps) {
    if (fps == 60) {
        HXZAModLoader& loader = modLoader;
        fps = loader.getFPSLimit();
    }
    *host::at<std::int32_t>(host::targetFrameRate) = fps;
}

} // namespace hxza::fixes
