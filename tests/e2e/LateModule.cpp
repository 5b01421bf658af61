// A library the game loads after the loader's start-up, as it loads an overlay or a driver: for
// the crash report's late-module case (CrashHost.cpp). lateModuleCrash calls a function of this
// library that reads address 0x18, so that the crash has two frames here, and the game's frame
// that called it below them. Built a second time as UnloadedModule.dll, which the game loads and
// frees again before the crash.

#include <cstdint>

namespace {

int readAt(std::uintptr_t address) {
    return *reinterpret_cast<const volatile int*>(address);
}

// Called through a pointer the compiler cannot see through: neither inlined nor a tail call.
int (*volatile reader)(std::uintptr_t) = &readAt;

} // namespace

extern "C" __declspec(dllexport) int lateModuleCrash() {
    return reader(0x18) + 1;
}
