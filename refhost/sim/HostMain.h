#pragma once
// The entry point every behaviour DLL of the reference host exports. The executable that owns the
// host image loads the DLL and calls it with the image and the command line; its result is the
// program's exit code.

#include <cstddef>

#define HXZA_HOST_MAIN extern "C" __declspec(dllexport) int hostMain(char* imageBegin, std::size_t imageSize, int argc, char** argv)
