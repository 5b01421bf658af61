// hostMain of the end-to-end tests: the host image arrives from hxza_e2e.exe, then GoogleTest runs.

#include "HostMain.h"
#include "Image.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <windows.h>

HXZA_HOST_MAIN {
    refhost::image::attach(imageBegin, imageSize);
    // ctest reads a pipe, on which the C runtime would hold the output back: a test program that
    // dies (a crash, an end from outside) still shows what it had printed.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // A program the loader refuses tells the player in a message box, which would wait for a
    // click: tests read the logs instead, here and in the programs they start.
    SetEnvironmentVariableA("HXZA_NO_MESSAGE_BOX", "1");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
