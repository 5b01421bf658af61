// hostMain of the end-to-end tests: the host image arrives from hxza_e2e.exe, then GoogleTest runs.

#include "HostMain.h"
#include "Image.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// ctest reads this program's output through a pipe and waits until every holder has closed it.
// A program a test starts, or one that starts in turn (Wine's desktop or device processes, which
// outlive the test), must not inherit it.
void keepStandardHandlesFromChildProcesses() {
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = GetStdHandle(which);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
        }
    }
}

} // namespace

HXZA_HOST_MAIN {
    keepStandardHandlesFromChildProcesses();
    refhost::image::attach(imageBegin, imageSize);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
