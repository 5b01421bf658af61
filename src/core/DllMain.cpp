// Library entry. Loading the library only swaps the host's start-up function pointer; the loader
// starts later, on the host's own thread, when the host calls through that pointer. Threads that
// start from then on are made known to the crash handler.
//
// Into a program that is not the host build the loader was made for, it writes nothing: both
// steps check the build first (host/BuildCheck.h) and, on a mismatch, leave the program as it
// was and tell the player, in HXZAModLoader.log and once in a message box.

#include "core/Guard.h"
#include "core/ModLoaderImpl.h"
#include "crash/CrashHandler.h"

#include "host/BuildCheck.h"
#include "host/BuildRefusal.h"
#include "host/HostMemory.h"
#include "host/ImageMemory.h"
#include "host/layout/Startup.h"

#include <HXZAModLoader/Patching.h>

#include <windows.h>

#include <atomic>
#include <cstring>

namespace {

// The host's own start-up function, taken from the slot at process attach.
hxza::host::StartupFunction hostStartup = nullptr;

std::atomic<bool> started{false};

void writeStartupSlot(hxza::host::StartupFunction function) {
    ByteVector address(sizeof(function));
    std::memcpy(address.data(), &function, sizeof(function));
    patchBytes(address, hxza::host::startupFunctionSlot);
}

// `insideDllMain`: no window may be made there, so the box waits for a thread of its own.
void refuse(const hxza::host::BuildMismatch& mismatch, bool insideDllMain) {
    char message[1024];
    hxza::host::describeMismatch(mismatch, message, sizeof message);
    hxza::host::writeRefusalLog(message);
    hxza::host::showRefusalBox(message, insideDllMain);
}

} // namespace

std::uint8_t initHook(void* a, void* b, void* c, void* d) {
    const std::uint8_t result = hostStartup(a, b, c, d);
    // The host calls the slot once; should it call again, the loader must not set up twice.
    // Whatever start-up could not do, the game still starts with the host's own result.
    if (!started.exchange(true)) {
        // The game's pages have their protections now: the last look before the first patch.
        if (const auto mismatch = hxza::host::checkBuildAtStart(hxza::host::ImageMemory{})) {
            writeStartupSlot(hostStartup); // the program as it was before the loader came
            refuse(mismatch, false);
            return result;
        }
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
    if (const BuildMismatch mismatch = checkBuildAtLoad(ImageMemory{})) {
        refuse(mismatch, true);
        return TRUE;
    }
    hostStartup = *at<StartupFunction>(startupFunctionSlot);
    writeStartupSlot(&initHook);
    return TRUE;
}

extern "C" HXZA_API void doSomething() {}
