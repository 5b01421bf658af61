#pragma once
// The allocator of a module loaded in the process, read from its own import address table: what
// it imports is what it calls (host/layout/Runtime.h, host/RuntimeAllocator.h).

#include "host/RuntimeAllocator.h"

#include <windows.h>

#include <string>

namespace hxza::host {

struct ModuleAllocator {
    RuntimeAllocator allocator;
    std::string description; // which allocator it is, for log lines
};

// The allocator `module` uses; the process heap when its imports name none.
ModuleAllocator allocatorOf(HMODULE module);

// Which allocator the game's objects come from, for the start-up log.
const std::string& gameAllocatorDescription();

} // namespace hxza::host
