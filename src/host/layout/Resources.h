#pragma once
// Host routines that name the host's folders, and the resource manager.

#include "host/layout/HostOffset.h"

#include <cstddef>

namespace hxza::host {

// char* (): the host's resource directory, zero-terminated.
inline constexpr HostOffset getResourceDirRoutine = 0x4F8F60;
// HostString (HostString* path), by value: builds its result, a host string on the host's heap,
// in the storage the caller hands it (the hidden first argument) and returns that address.
inline constexpr HostOffset getResourceDirStringRoutine = 0x5F70F0;

// The resource manager context global. The loader reads only its first field.
inline constexpr HostOffset resourceManagerContext = 0xC09188;

struct ResourceManagerContextLayout {
    void* resourceManager; // 0x00: the resource manager that archive and frame routines take
};
static_assert(offsetof(ResourceManagerContextLayout, resourceManager) == 0x00);

} // namespace hxza::host
