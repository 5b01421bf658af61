// hostMain of hxza_crash.exe: one play of the game that ends in a crash, for the crash report's
// end-to-end tests. Run as "hxza_crash <scenario>" in a prepared game folder, it starts the loader
// there the way the game does, says on standard output whether the loader replaced the process's
// unhandled-exception filter, and then crashes as the scenario says:
//
//   plugin-script  a script calls Crash.ReadNull of CrashPlugin.dll, which reads address 0
//   patched-code   the game calls its spare routine, which a patch file rewrote to call a helper
//                  that reads address 0x10
//   plugin-hook    the game calls the spare routine at which CrashPlugin.dll planted a call
//   later-filter   the game installs a filter of its own after start-up (one that says whether
//                  the crash report exists when it runs, then chains on), then as patched-code
//   start          nothing after start-up: a plug-in crashes while the loader starts it
//   heap-lock      the game's thread holds the process heap's lock, then as patched-code
//   loader-lock    the game's thread holds the loader lock (as in a library's DllMain), then as
//                  patched-code
//   stack-overflow         a function of the game calls itself until the main thread's stack is used up
//   thread-stack-overflow  the same in a thread the game starts after start-up
//   late-module    the game loads LateModule.dll after start-up (and loads and frees
//                  UnloadedModule.dll), and LateModule.dll reads address 0x18
//   continued-later    the game installs a filter after start-up that steps past the helper's
//                      faulting read and lets the game go on; as patched-code, twice
//   continued-earlier  the same with a filter the game installed before the loader started
//   heap-corruption    the game's heap raises STATUS_HEAP_CORRUPTION, as Windows does
//   abort          the game calls abort() of msvcrt.dll, the loader's C runtime
//   main-ends      the game's main thread ends (exit code 7) without ending the process
//   frame-delta    the game reads its scaled frame delta through the movss at host offset
//                  0x582CED, whose displacement a patch file may have rewritten
//
// The reference host's executable installed its own filter before anything else: it prints the
// crash to standard error and ends the process with exit code 126.

#include "AccessorMap.h"
#include "HostMain.h"
#include "HostMap.h"
#include "Image.h"
#include "Scenario.h"
#include "ScriptHost.h"
#include "SquirrelModel.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

using namespace refhost;

// The routines the game calls in the scenarios, in the spare part of the host image. Each is a
// plain "ret" until a patch file or a plug-in rewrites it.
constexpr HostOffset spareRoutine = map::spareBegin;           // rewritten by the patch file
constexpr HostOffset spareHelper = map::spareBegin + 0x100;    // rewritten by the patch file
constexpr HostOffset pluginHookSite = map::spareBegin + 0x200; // CrashPlugin's redirectCall
constexpr std::uint8_t ret = 0xC3;

LPTOP_LEVEL_EXCEPTION_FILTER currentFilter() {
    const LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(filter);
    return filter;
}

LPTOP_LEVEL_EXCEPTION_FILTER beforeLaterFilter = nullptr;

// The game's own crash handling, installed after the loader's start-up.
LONG WINAPI laterFilter(EXCEPTION_POINTERS* exception) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("HXZAModLoader-crash-*.log", &found);
    const bool reportExists = search != INVALID_HANDLE_VALUE;
    if (reportExists) {
        FindClose(search);
    }
    std::fprintf(stderr, "later filter ran; crash report written before it: %s\n", reportExists ? "yes" : "no");
    std::fflush(stderr);
    return beforeLaterFilter ? beforeLaterFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

void callHost(HostOffset routine) {
    image::routine<void (*)()>(routine)();
}

// The game's handling of a fault it goes on from: past the helper's read of address 0x10, an
// 8-byte instruction. Other faults go on along the chain.
LPTOP_LEVEL_EXCEPTION_FILTER beforeSkippingFilter = nullptr;
int faultsSkipped = 0;

LONG WINAPI skipHelpersRead(EXCEPTION_POINTERS* exception) {
    if (exception->ExceptionRecord->ExceptionAddress != image::at(spareHelper)) {
        return beforeSkippingFilter ? beforeSkippingFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
    }
    exception->ContextRecord->Rip += 8;
    ++faultsSkipped;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Calls itself until the stack is used up: through a pointer the compiler cannot see through, so
// that it can make no loop of it.
int callItself(int depth);
int (*volatile itself)(int) = &callItself;

int callItself(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return itself(depth + 1) + frame[0];
}

DWORD WINAPI overflowTheStack(void*) {
    return static_cast<DWORD>(callItself(0));
}

// The loader lock, as a library's DllMain runs under it.
void takeLoaderLock() {
    using LockLoaderLock = LONG(WINAPI*)(ULONG flags, ULONG* disposition, ULONG_PTR* cookie);
    const auto lock = reinterpret_cast<LockLoaderLock>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrLockLoaderLock")));
    ULONG disposition = 0;
    ULONG_PTR cookie = 0;
    if (!lock || lock(0, &disposition, &cookie) < 0) {
        std::fprintf(stderr, "hxza_crash: cannot take the loader lock\n");
        std::exit(4);
    }
}

HMODULE loadBesideTheProgram(const char* name) {
    const std::filesystem::path file = Scenario::programFolder() / name;
    HMODULE module = LoadLibraryW(file.c_str());
    if (!module) {
        std::fprintf(stderr, "hxza_crash: cannot load %s (error %lu)\n", name, GetLastError());
        std::exit(4);
    }
    return module;
}

} // namespace

HXZA_HOST_MAIN {
    image::attach(imageBegin, imageSize);
    if (argc != 2) {
        std::fprintf(stderr, "usage: hxza_crash <scenario>\n");
        return 2;
    }
    const std::string_view scenario = argv[1];
    Scenario game(std::filesystem::current_path());
    for (const HostOffset routine : {spareRoutine, spareHelper, pluginHookSite}) {
        image::writeBytes(routine, {ret});
    }

    if (scenario == "continued-earlier") {
        beforeSkippingFilter = SetUnhandledExceptionFilter(&skipHelpersRead);
    }
    const LPTOP_LEVEL_EXCEPTION_FILTER before = currentFilter();
    game.startLoader();
    std::printf("filter replaced by the loader: %s\n", currentFilter() != before ? "yes" : "no");
    std::fflush(stdout);

    if (scenario == "plugin-script") {
        sq::VM* vm = scriptHost::createVM();
        sq::callTableFunction(vm, "Crash", "ReadNull", {});
    } else if (scenario == "patched-code") {
        callHost(spareRoutine);
    } else if (scenario == "plugin-hook") {
        callHost(pluginHookSite);
    } else if (scenario == "frame-delta") {
        callHost(map::scaledDeltaDisplacement - 4);
    } else if (scenario == "later-filter") {
        beforeLaterFilter = SetUnhandledExceptionFilter(&laterFilter);
        callHost(spareRoutine);
    } else if (scenario == "start") {
        // Had a plug-in crashed, the game would not be here.
    } else if (scenario == "heap-lock") {
        HeapLock(GetProcessHeap());
        callHost(spareRoutine);
    } else if (scenario == "loader-lock") {
        takeLoaderLock();
        callHost(spareRoutine);
    } else if (scenario == "stack-overflow") {
        overflowTheStack(nullptr);
    } else if (scenario == "thread-stack-overflow") {
        WaitForSingleObject(CreateThread(nullptr, 0, &overflowTheStack, nullptr, 0, nullptr), INFINITE);
    } else if (scenario == "late-module") {
        FreeLibrary(loadBesideTheProgram("UnloadedModule.dll"));
        const auto crash = reinterpret_cast<int (*)()>(
            reinterpret_cast<void*>(GetProcAddress(loadBesideTheProgram("LateModule.dll"), "lateModuleCrash")));
        std::printf("late module returned %d\n", crash ? crash() : -1);
    } else if (scenario == "continued-later" || scenario == "continued-earlier") {
        if (scenario == "continued-later") {
            beforeSkippingFilter = SetUnhandledExceptionFilter(&skipHelpersRead);
        }
        callHost(spareRoutine);
        callHost(spareRoutine);
        std::printf("the game went on past %d faults\n", faultsSkipped);
        return 0;
    } else if (scenario == "heap-corruption") {
        RaiseException(0xC0000374, EXCEPTION_NONCONTINUABLE, 0, nullptr); // STATUS_HEAP_CORRUPTION
    } else if (scenario == "abort") {
        std::abort();
    } else if (scenario == "main-ends") {
        ExitThread(7);
    } else {
        std::fprintf(stderr, "hxza_crash: no scenario %s\n", argv[1]);
        return 2;
    }
    std::fprintf(stderr, "hxza_crash: scenario %s did not crash\n", argv[1]);
    return 3;
}
