#pragma once
// The one place for compiler- and platform-specific spellings. Everything else in the loader
// and its SDK is plain C++20, so the loader builds with MinGW-w64 and with MSVC alike.

#if defined(_WIN32)
#    if defined(HXZA_BUILDING_LOADER)
#        define HXZA_API __declspec(dllexport)
#    else
#        define HXZA_API __declspec(dllimport)
#    endif
#else
// Host-independent parts of the loader also build natively for unit tests and fuzzers.
#    define HXZA_API
#endif
