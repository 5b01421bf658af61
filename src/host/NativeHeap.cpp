// Natively there is no host and no process heap: the C heap stands in for the host's, so that
// unit tests and fuzzers, under AddressSanitizer, see every block the loader takes from the
// "host" or gives back to it, and any block released the wrong way.

#include "host/RuntimeAllocator.h"

#include <cstdlib>

namespace hxza::host {

const RuntimeAllocator& gameAllocator() {
    static const RuntimeAllocator heap{[](std::size_t bytes) { return std::malloc(bytes); },
                                        [](void* block) { std::free(block); }};
    return heap;
}

} // namespace hxza::host
