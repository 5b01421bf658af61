#pragma once
// Typed access to host memory at a host offset. Host globals in writable memory are read and
// written through these directly; code and write-protected data go through patchBytes.

#include "host/layout/HostOffset.h"

#include <HXZAModLoader/Patching.h>

namespace hxza::host {

template <class T>
T* at(HostOffset offset) {
    return reinterpret_cast<T*>(getBaseOffset() + offset);
}

// The host routine at `offset`, typed as `Fn` (a function pointer type, Microsoft x64 convention).
template <class Fn>
Fn routine(HostOffset offset) {
    return reinterpret_cast<Fn>(getBaseOffset() + offset);
}

} // namespace hxza::host
