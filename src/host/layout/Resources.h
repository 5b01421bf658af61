#pragma once
// Host routines that name the host's folders.

#include "host/layout/HostOffset.h"

namespace hxza::host {

// const char* (): the host's resource directory, zero-terminated.
inline constexpr HostOffset getResourceDirRoutine = 0x4F8F60;

} // namespace hxza::host
