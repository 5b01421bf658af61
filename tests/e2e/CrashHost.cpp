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
    } else {
        std::fprintf(stderr, "hxza_crash: no scenario %s\n", argv[1]);
        return 2;
    }
    std::fprintf(stderr, "hxza_crash: scenario %s did not crash\n", argv[1]);
    return 3;
}
