// The host's operator new and delete: its C runtime's malloc and free, which live on the process
// heap (host/layout/Runtime.h).

#include "host/HostHeap.h"

#include <windows.h>

namespace hxza::host {

void* hostOperatorNew(std::size_t bytes) noexcept {
    return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void hostOperatorDelete(void* block) noexcept {
    if (block != nullptr) {
        HeapFree(GetProcessHeap(), 0, block);
    }
}

} // namespace hxza::host
