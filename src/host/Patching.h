#pragma once
// The patching primitives' inside, for exports that take the bytes in another form (an MSVC
// plug-in's std::vector, src/msvc) but write and record them the same way.

#include <cstddef>
#include <cstdint>

namespace hxza::host {

// patchBytes for the code at `caller`, which the crash report names as the writer.
void patchBytesFor(const void* caller, const std::uint8_t* bytes, std::size_t size, std::uint64_t offset);

} // namespace hxza::host
