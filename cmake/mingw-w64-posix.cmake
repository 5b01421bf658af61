# Cross toolchain for the product build: the SDK's own (64-bit Windows with MinGW-w64, posix
# threads, static runtime), so that the loader and the plug-ins built with the SDK share one
# compiler and runtime, and the build machine's Boost.Log and Wine.
include(${CMAKE_CURRENT_LIST_DIR}/sdk/mingw-w64-x86_64.cmake)

# The static Boost.Log build lives in a machine-local prefix; see scripts/setup.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 $ENV{HXZA_BOOST_MINGW_PREFIX})
