#pragma once
// The one place for compiler- and platform-specific spellings. Everything else in the loader
// and its SDK is plain C++20, so the loader builds with MinGW-w64 and with MSVC alike.

#if defined(_WIN32)
#    if defined(HXZA_BUILDING_LOADER)
#        define HXZA_API __declspec(dllexport)
#    else
#        define HXZA_API __declspec(dllimport)
#    endif
#    define HXZA_EXPORT __declspec(dllexport)
#else
// Host-independent parts of the loader also build natively for unit tests and fuzzers.
#    define HXZA_API
#    define HXZA_EXPORT
#endif

// The C++ ABI this compiler builds for, which a plug-in's entry point marks it with (Plugin.h):
// Microsoft's (Visual Studio, clang-cl, clang in MSVC mode) or the Itanium ABI of MinGW-w64's GCC.
#define HXZA_CXX_ABI_GNU "gnu"
#define HXZA_CXX_ABI_MSVC "msvc"
#if defined(_MSC_VER)
#    define HXZA_CXX_ABI HXZA_CXX_ABI_MSVC
#else
#    define HXZA_CXX_ABI HXZA_CXX_ABI_GNU
#endif

// A standard Squirrel function the game's VM does not have: the loader exports it, so that a
// plug-in links, but calling it only logs an error and returns SQ_ERROR (or null, 0, nothing).
// Using one warns at compile time; defining HXZA_ALLOW_NOT_IN_GAME turns the warning off.
#if defined(HXZA_BUILDING_LOADER) || defined(HXZA_ALLOW_NOT_IN_GAME)
#    define HXZA_NOT_IN_GAME
#elif defined(_MSC_VER)
#    define HXZA_NOT_IN_GAME __declspec(deprecated("the game's Squirrel VM has no such function: it logs an error and returns SQ_ERROR, null or 0"))
#else
#    define HXZA_NOT_IN_GAME __attribute__((deprecated("the game's Squirrel VM has no such function: it logs an error and returns SQ_ERROR, null or 0")))
#endif

// MSVC lays out the overloads of one virtual function name in reverse declaration order in the
// virtual table; GCC and MinGW keep declaration order. Interfaces with a fixed slot order declare
// their overloads in the order that puts them in the same slots under both.
#if defined(_MSC_VER)
#    define HXZA_OVERLOAD_SLOTS_REVERSED 1
#else
#    define HXZA_OVERLOAD_SLOTS_REVERSED 0
#endif

// Inside the loader: the address the current function will return to, that is where its caller
// called it from.
#if defined(HXZA_BUILDING_LOADER)
#    if defined(_MSC_VER)
#        include <intrin.h>
#        define HXZA_RETURN_ADDRESS() _ReturnAddress()
#    else
#        define HXZA_RETURN_ADDRESS() __builtin_return_address(0)
#    endif
#endif
