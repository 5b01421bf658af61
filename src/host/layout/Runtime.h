#pragma once
// The host's C++ runtime, as the loader assumes it; MSVC-built plug-ins hand the loader objects of
// the same runtime, so the same rules serve them. The loader is built by another compiler with a
// runtime of its own, so it never hands the game (or an MSVC plug-in) an object of its own
// standard library, nor a block of its own heap.
//
// What the loader takes for granted of an MSVC module (the game, an MSVC plug-in):
// - a release build of Microsoft's standard library: iterator debug level 0, so strings and
//   vectors have the layouts of Containers.h, without a debugging proxy;
// - operator new and delete are the runtime's own (not replaced by the module), and the elements
//   the loader allocates are aligned to 16 bytes at most, so std::allocator calls plain
//   operator new, which is the C runtime's malloc, and operator delete, which is its free;
// - which malloc that is the module's imports tell: a module linked to a runtime DLL (/MD)
//   imports malloc and free from it (the allocator a module uses, src/host/RuntimeAllocator.h);
//   one that links the runtime statically (/MT) allocates from the process heap
//   (HeapAlloc(GetProcessHeap(), 0, n)). On Windows the runtime DLLs use the process heap too,
//   but Wine's and Proton's ucrtbase.dll keeps a heap of its own.
// - std::allocator passes small requests to operator new as they are. A request of
//   bigAllocationThreshold bytes or more takes bigAllocationExtra bytes more, aligns the pointer
//   it hands out to bigAllocationAlignment and stores the block's own address in the 8 bytes just
//   before it; deallocation, told the same byte count, reads that address back and frees it.
// - Containers grow as MSVC's do (the formulas below), and their layouts are in Containers.h.
//
// Only the rules live here; src/host/HostHeap.h applies them.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hxza::host::runtime {

// The C runtime DLLs of MSVC builds, whose malloc and free a module linked to one imports: the
// UCRT under its own name and the API set MSVC links (Visual Studio 2015 and later, release and
// debug), and the runtimes of Visual Studio 2005 to 2013. Windows' own msvcrt.dll is none of
// them: MSVC builds do not link it (MinGW programs do).
inline constexpr std::string_view runtimeLibraries[] = {
    "ucrtbase.dll",   "api-ms-win-crt-heap-l1-1-0.dll", "ucrtbased.dll",
    "msvcr80.dll",    "msvcr90.dll",                    "msvcr100.dll",
    "msvcr110.dll",   "msvcr120.dll",                   "msvcr80d.dll",
    "msvcr90d.dll",   "msvcr100d.dll",                  "msvcr110d.dll",
    "msvcr120d.dll",
};
inline constexpr std::string_view runtimeAllocate = "malloc";
inline constexpr std::string_view runtimeRelease = "free";

// operator new(size_t) and operator delete(void*) under their x64 decorated names: a module that
// imports both (from an older runtime DLL that exports them) allocates through them.
inline constexpr std::string_view importedOperatorNew = "??2@YAPEAX_K@Z";
inline constexpr std::string_view importedOperatorDelete = "??3@YAXPEAX@Z";

inline constexpr std::size_t bigAllocationThreshold = 4096;
inline constexpr std::size_t bigAllocationAlignment = 32;
// Room to align the pointer and to store the block's address before it (release build: no
// debugging sentinel).
inline constexpr std::size_t bigAllocationExtra = sizeof(void*) + bigAllocationAlignment - 1;
static_assert(sizeof(void*) != 8 || bigAllocationExtra == 39, "the host's x64 rule");

constexpr bool isBigAllocation(std::size_t bytes) {
    return bytes >= bigAllocationThreshold;
}

// A vector that must hold `needed` elements and has room for `capacity` grows to one and a half
// times its capacity, or to exactly what is needed when that is more.
constexpr std::size_t vectorGrowth(std::size_t capacity, std::size_t needed) {
    const std::size_t geometric = capacity + capacity / 2;
    return geometric < needed ? needed : geometric;
}
static_assert(vectorGrowth(0, 90) == 90);
static_assert(vectorGrowth(100, 101) == 150);
static_assert(vectorGrowth(100, 190) == 190);

// A string keeps up to stringInlineCapacity characters inside itself. A longer one made for
// `length` characters gets the capacity rounded up to a multiple of 16, minus 1, and a heap buffer
// of capacity + 1 bytes (the terminating NUL) from std::allocator, so the big allocation rule
// applies from a capacity of 4095 on. Whether a string is inline or on the heap, and how large its
// buffer is, its capacity tells, never its length: a string may keep a larger buffer than its
// text needs (after reserve, or after it was shortened).
inline constexpr std::size_t stringInlineCapacity = 15;

constexpr std::size_t stringCapacity(std::size_t length) {
    return length <= stringInlineCapacity ? stringInlineCapacity : (length | 15);
}
static_assert(stringCapacity(0) == 15 && stringCapacity(15) == 15);
static_assert(stringCapacity(16) == 31 && stringCapacity(31) == 31 && stringCapacity(32) == 47);
static_assert(!isBigAllocation(stringCapacity(4079) + 1) && isBigAllocation(stringCapacity(4080) + 1));

} // namespace hxza::host::runtime
