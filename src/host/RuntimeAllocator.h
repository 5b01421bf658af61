#pragma once
// The allocator an MSVC-built module really uses: what its std::allocator's operator new and
// delete end in (host/layout/Runtime.h). The game's objects and an MSVC plug-in's strings and
// vectors that the loader makes, grows or releases go through their own module's allocator.

#include "core/ImportTable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hxza::host {

// An MSVC runtime's operator new (null when its heap is exhausted) and operator delete (which
// ignores null).
struct RuntimeAllocator {
    void* (*allocate)(std::size_t bytes);
    void (*release)(void* block);
};

// Where a module's operator new and delete come from, told by its imports: both of a pair that a
// runtime DLL exports (operator new and delete, or an MSVC runtime's malloc and free), else the
// process heap, as a statically linked runtime allocates.
struct AllocatorSource {
    bool imported = false;
    std::string library;       // the DLL both functions come from
    std::string allocateName;  // as imported
    std::string releaseName;
    std::uint32_t allocateSlot = 0; // their entries in the module's import address table
    std::uint32_t releaseSlot = 0;
};

AllocatorSource allocatorSource(const std::vector<ImportedLibrary>& imports);

// "the process heap", "malloc and free of ucrtbase.dll", ...: for log lines.
std::string describe(const AllocatorSource& source);

// The game's allocator: the one its executable uses (natively, for tests and fuzzers, the C heap).
const RuntimeAllocator& gameAllocator();

} // namespace hxza::host
