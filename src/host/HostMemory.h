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

// The same from a host base the caller fetched once: for code that runs every frame and reaches
// the host several times, where each fetch would be a call of its own.
template <class T>
T* at(char* base, HostOffset offset) {
    return reinterpret_cast<T*>(base + offset);
}

template <class Fn>
Fn routine(char* base, HostOffset offset) {
    return reinterpret_cast<Fn>(base + offset);
}

} // namespace hxza::host
