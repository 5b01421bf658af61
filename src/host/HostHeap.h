#pragma once
// Memory the host allocates and the loader releases, or the other way round, goes through the
// host's own allocator, never the loader's: the loader's C runtime keeps a heap of its own.

#include <cstddef>

namespace hxza::host {

// Releases a buffer the host allocated with its plain operator new (the readFile buffer, say).
// A null pointer is ignored.
void releaseHostBuffer(void* buffer) noexcept;

} // namespace hxza::host
