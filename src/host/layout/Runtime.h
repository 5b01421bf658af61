#pragma once
// The host's C++ runtime, as the loader assumes it. The game is an MSVC x64 release build with
// the UCRT (static or dynamic); the loader is built by another compiler with a runtime of its own,
// so it never hands the game an object of its own standard library, nor a block of its own heap.
//
// - operator new is the UCRT's malloc, which allocates from the process heap
//   (HeapAlloc(GetProcessHeap(), 0, n)); operator delete is free (HeapFree on the process heap).
// - std::allocator passes small requests to operator new as they are. A request of
//   bigAllocationThreshold bytes or more takes bigAllocationExtra bytes more, aligns the pointer
//   it hands out to bigAllocationAlignment and stores the block's own address in the 8 bytes just
//   before it; deallocation, told the same byte count, reads that address back and frees it.
// - Containers grow as MSVC's do (the formulas below), and their layouts are in Containers.h.
//
// Only the allocation rule lives here; src/host/HostHeap.h applies it.

#include <cstddef>
#include <cstdint>

namespace hxza::host::runtime {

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
// applies from a capacity of 4095 on.
inline constexpr std::size_t stringInlineCapacity = 15;

constexpr std::size_t stringCapacity(std::size_t length) {
    return length <= stringInlineCapacity ? stringInlineCapacity : (length | 15);
}
static_assert(stringCapacity(0) == 15 && stringCapacity(15) == 15);
static_assert(stringCapacity(16) == 31 && stringCapacity(31) == 31 && stringCapacity(32) == 47);
static_assert(!isBigAllocation(stringCapacity(4079) + 1) && isBigAllocation(stringCapacity(4080) + 1));

} // namespace hxza::host::runtime
