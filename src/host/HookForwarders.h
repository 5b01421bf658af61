#pragma once
// Hook forwarders: the entry points planted in the host where a host call leads into a member
// operation of the loader object. Each is a plain function with the host routine's signature
// that hands the call to its owner.

#include <HXZAModLoader/Squirrel.h>

#include <cstdint>

namespace hxza::host {

// Jumped to where the host has just created a Squirrel VM; returns to the host's caller.
void installScriptFunctionsForwarder(HSQUIRRELVM vm);

// The host's save and load steps; the first argument of each is the host's and is ignored.
void buildSaveBlockForwarder(void* ignored, std::uint8_t* block);
void applySaveBlockForwarder(void* ignored, const std::uint8_t* block);
std::uint32_t saveSlotThreadForwarder(void* ignored);
std::uint32_t loadSlotThreadForwarder(void* ignored);

// Called from the host's archive list routine (call site); returns to the host code after it.
void initArchiveListForwarder();

} // namespace hxza::host
