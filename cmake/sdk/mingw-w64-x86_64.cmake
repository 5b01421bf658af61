# Builds for 64-bit Windows with MinGW-w64 the way HXZAModLoader.dll is built: GCC with posix
# threads, the C++ runtime and winpthreads linked statically, the C runtime msvcrt.dll. A plug-in
# shares the loader's process, its C++ types and its C runtime, so it is built this way too
# (SDK.md, "The runtime rule"):
#
#   cmake -S myplugin -B build -DCMAKE_TOOLCHAIN_FILE=<sdk>/cmake/mingw-w64-x86_64.cmake
#
# find_package(HXZAModLoader) then finds the SDK this file belongs to, with no other setting.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# Debian's and Ubuntu's names (g++-mingw-w64-x86-64-posix); the names without -posix are the
# win32-threads compilers there.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries and headers come from the MinGW-w64 tree and the SDK, never the build machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${CMAKE_CURRENT_LIST_DIR}/..)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A game folder holds no MinGW runtime DLLs (libstdc++-6.dll, libwinpthread-1.dll, ...): a DLL
# that needs one fails to load with error 126.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)
