#include "host/HostHeap.h"

#include <windows.h>

namespace hxza::host {

void releaseHostBuffer(void* buffer) noexcept {
    // The host's operator delete is its C runtime's free, which releases into the process heap.
    if (buffer != nullptr) {
        HeapFree(GetProcessHeap(), 0, buffer);
    }
}

} // namespace hxza::host
