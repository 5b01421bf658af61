#pragma once
// The extent of the host image that patch files may write.

#include "host/layout/HostOffset.h"

namespace hxza::host {

// Highest host offset a patch-file line may name; the host image ends right after it.
inline constexpr HostOffset lastPatchableOffset = 0x1028FFF;

} // namespace hxza::host
