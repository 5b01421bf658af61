// Natively there is no host and no process heap: the C heap stands in for the host's, so that
// unit tests and fuzzers, under AddressSanitizer, see every block the loader takes from the
// "host" or gives back to it, and any block released the wrong way.

#include "host/HostHeap.h"

#include <cstdlib>

namespace hxza::host {

void* hostOperatorNew(std::size_t bytes) noexcept {
    return std::malloc(bytes);
}

void hostOperatorDelete(void* block) noexcept {
    std::free(block);
}

} // namespace hxza::host
