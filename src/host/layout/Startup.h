#pragma once
// The host's start-up hand-off that the loader hooks into.

#include "host/layout/HostOffset.h"

#include <cstdint>

namespace hxza::host {

// 8-byte slot in the host's data holding the host start-up function. The host calls through it
// once, on its own thread, after the loader's library is loaded.
inline constexpr HostOffset startupFunctionSlot = 0x8C09D0;

// The host start-up function: up to four pointer-sized register arguments, an 8-bit result.
using StartupFunction = std::uint8_t (*)(void*, void*, void*, void*);
static_assert(sizeof(StartupFunction) == 8, "the slot holds a 64-bit code pointer");

} // namespace hxza::host
