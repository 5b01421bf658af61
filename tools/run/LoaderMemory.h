#pragma once
// What the loader holds on the heap, for hxza-run's `memory` command: the blocks it allocated
// through its C runtime and that nobody has released. They are counted at the loader's imports of
// the runtime's allocation functions, which hxza-run points at counting wrappers before the loader
// starts; every other module's imports of the same runtime's release functions report releases
// too (a plug-in may release a block the loader allocated). Blocks of the stand-in, of plug-ins
// and of the runtime's own internals are not counted.

#include <windows.h>

#include <cstdint>

namespace hxza::run {

struct HeapUse {
    std::uint64_t blocks = 0;
    std::uint64_t bytes = 0; // as requested
};

// Points the module's imports of malloc, calloc, realloc, free and their _aligned_ forms at the
// counting wrappers, and those of the libraries it loads later and of every module loaded now at
// the release watchers. Call once, before the module allocates what is to be counted. False when
// the module imports no malloc, so that nothing is counted.
bool countHeapUse(HMODULE module);

// The blocks counted since countHeapUse that are still allocated.
HeapUse countedHeapUse();

// The bytes in use in the process heap's blocks: the game's heap (its state, its allocator).
std::uint64_t processHeapBytes();

// The process's private bytes, as Windows counts them.
std::uint64_t privateBytes();

} // namespace hxza::run
