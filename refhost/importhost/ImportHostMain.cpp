// hostMain of hxza_importhost.exe: the host's start-up in the working directory as the game
// folder. The executable initialised its start-up slot itself, so the host leaves the slot as it
// finds it (swapped by the loader, or not when the loader is missing) and calls through it.

#include "HostMain.h"
#include "Image.h"
#include "Scenario.h"

#include <cstdio>
#include <exception>
#include <filesystem>

HXZA_HOST_MAIN {
    (void)argc;
    (void)argv;
    refhost::image::attach(imageBegin, imageSize);
    try {
        refhost::Scenario game(std::filesystem::current_path(), refhost::Scenario::StartupSlot::keep);
        std::printf("hostStartupResult=%u\n", static_cast<unsigned>(game.callStartupSlot()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reference host: %s\n", e.what());
        return 1;
    }
    return 0;
}
