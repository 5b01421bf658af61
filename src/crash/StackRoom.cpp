#include "crash/StackRoom.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace hxza::crash {
namespace {

// What the handlers of an overflow get: the thread's guaranteed stack, in Windows' terms.
constexpr ULONG room = 64 * 1024;

// Known before any thread asks: a thread that starts holds the loader lock, and asking the loader
// then (GetProcAddress) from a function-local static would make a thread that started the static
// first wait for the lock while the starting thread waits for the static.
std::atomic<bool> underWine{false};
std::uintptr_t pageSize = 4096;

} // namespace

void prepareStackRoom() noexcept {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    pageSize = system.dwPageSize;
    underWine.store(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr);
}

void makeRoomForStackOverflow() noexcept {
    if (!underWine.load()) {
        return;
    }
    const std::uintptr_t page = pageSize;
    MEMORY_BASIC_INFORMATION stack{};
    if (VirtualQuery(&stack, &stack, sizeof stack) == 0) {
        return;
    }
    // Wine commits the whole stack, with a guard page right above its last, inaccessible page.
    // Meeting a guard page, it moves the guard one page on, until the guard would fall within the
    // guaranteed bytes above that last page: there it raises the overflow, and the handlers run on
    // those bytes. A guard page where they begin, with the guarantee set, makes it so.
    const std::uintptr_t guard = reinterpret_cast<std::uintptr_t>(stack.AllocationBase) + page + room;
    const auto here = reinterpret_cast<std::uintptr_t>(&stack);
    MEMORY_BASIC_INFORMATION at{};
    if (here < guard + 4 * page || VirtualQuery(reinterpret_cast<const void*>(guard), &at, sizeof at) == 0 ||
        at.State != MEM_COMMIT || at.Protect != PAGE_READWRITE) {
        return; // a small stack, or one laid out otherwise: left as it is
    }
    ULONG guarantee = room;
    DWORD protection = 0;
    if (SetThreadStackGuarantee(&guarantee)) {
        VirtualProtect(reinterpret_cast<void*>(guard), page, PAGE_READWRITE | PAGE_GUARD, &protection);
    }
}

} // namespace hxza::crash
