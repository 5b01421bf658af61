// hostMain of the end-to-end tests: the host image arrives from hxza_e2e.exe, then GoogleTest runs.

#include "HostMain.h"
#include "Image.h"

#include <gtest/gtest.h>

#include <windows.h>

HXZA_HOST_MAIN {
    refhost::image::attach(imageBegin, imageSize);
    // A program the loader refuses tells the player in a message box, which would wait for a
    // click: tests read the logs instead, here and in the programs they start.
    SetEnvironmentVariableA("HXZA_NO_MESSAGE_BOX", "1");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
