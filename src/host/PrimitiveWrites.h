#pragma once
// Who else hears of a write through the exported primitives (patchBytes, redirectCall,
// redirectJump) besides the crash report's record: start-up listens while plug-ins load, to warn
// of a plug-in writing over another writer's bytes.

#include "crash/WriteHistory.h"

#include <cstddef>
#include <cstdint>

namespace hxza::host {

// `caller` is the return address of the primitive's call.
using PrimitiveWriteListener = void (*)(const void* caller, crash::WriteKind kind, std::uint64_t offset,
                                        std::size_t size) noexcept;

// One listener at a time; nullptr: none.
void listenToPrimitiveWrites(PrimitiveWriteListener listener) noexcept;

} // namespace hxza::host
