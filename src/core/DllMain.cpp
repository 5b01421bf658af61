// Library entry. Loading the library only swaps the host's start-up function pointer; the loader
// starts later, on the host's own thread, when the host calls through that pointer. Threads that
// start from then on are made known to the crash handler.

#include "core/Guard.h"
#include "core/ModLoaderImpl.h"
#include "crash/CrashHandler.h"

#include "host/HostMemory.h"
#include "host/layout/Startup.h"

#include <HXZAModLoader/Patching.h>

#include <windows.h>

#include <atomic>
#include <cstring>

namespace {

// The host's own start-up function, taken from the slot at process attach.
hxza::host::StartupFunction hostStartup = nullptr;

std::atomic<bool> started{false};

} // namespace

std::uint8_t initHook(void* a, void* b, void* c, void* d) {
    const std::uint8_t result = hostStartup(a, b, c, d);
    // The host calls the slot once; should it call again, the loader must not set up twice.
    // Whatever start-up could not do, the game still starts with the host's own result.
    if (!started.exchange(true)) {
        hxza::guarded("Start-up", [] { modLoader.init(); });
    }
    return result;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_THREAD_ATTACH) {
        hxza::crash::threadStarted();
        return TRUE;
    }
    if (reason != DLL_PROCESS_ATTACH) {
        return TRUE;
    }
    using namespace hxza::host;
    hostStartup = *at<StartupFunction>(startupFunctionSlot);
    const auto hook = &initHook;
    ByteVector address(sizeof(hook));
    std::memcpy(address.data(), &hook, sizeof(hook));
    patchBytes(address, startupFunctionSlot);
    return TRUE;
}

extern "C" HXZA_API void doSomething() {}
