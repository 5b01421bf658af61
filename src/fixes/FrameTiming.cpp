#include "fixes/FrameTiming.h"

#include "core/Guard.h"
#include "core/ModLoaderImpl.h"
#include "host/HostMemory.h"
#include "host/layout/Resources.h"

namespace hxza::fixes {

// Runs once per frame: no allocation, no logging. The host base is fetched once for the frame and
// the host routines are called as the host accessors call them, without the accessors' own
// fetch of the base for every call. The guard costs nothing until something throws.
bool frameTimeHook(host::FrameTimer* timer) {
    guarded("Frame timing", [timer] {
        char* const base = getBaseOffset();
        // The timer gets each step's delta before the next host routine runs, as it always did;
        // the local copy only spares reading it back after every call.
        float delta = host::routine<float (*)(double*)>(base, host::getTimeDeltaRoutine)(&timer->timeStamp);
        timer->frameDelta = delta;
        if (host::routine<bool (*)()>(base, host::useTargetDeltaRoutine)()) {
            delta = static_cast<float>(1.0 / host::routine<std::int32_t (*)()>(base, host::getTargetFPSRoutine)());
            timer->frameDelta = delta;
        }
        HXZAModLoader& loader = modLoader;
        delta = loader.getSpeedup() * delta;
        timer->frameDelta = delta;
        *host::at<float>(base, host::scaledFrameDelta) = delta;
        *host::at<float>(base, host::halfScaledFrameDelta) = delta * 0.5f;

        const auto* resources = host::at<host::ResourceManagerContextLayout>(base, host::resourceManagerContext);
        host::routine<void (*)(void*)>(base, host::frameResourceRoutine)(resources->resourceManager);
    });
    return true;
}

void setTargetFPSHook(std::int32_t fps) {
    guarded("Setting the frame rate", [fps]() mutable {
        if (fps == 60) {
            HXZAModLoader& loader = modLoader;
            fps = loader.getFPSLimit();
        }
        *host::at<std::int32_t>(host::targetFrameRate) = fps;
    });
}

} // namespace hxza::fixes
