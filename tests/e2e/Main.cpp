// hostMain of the end-to-end tests: the host image arrives from hxza_e2e.exe, then GoogleTest runs.

#include "HostMain.h"
#include "Image.h"

#include <gtest/gtest.h>

HXZA_HOST_MAIN {
    refhost::image::attach(imageBegin, imageSize);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
