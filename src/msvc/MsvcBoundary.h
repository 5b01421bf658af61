#pragma once
// Plug-ins built for the MSVC C++ ABI (Visual Studio, clang-cl), served by the loader built with
// MinGW: the interface object of that ABI their getPlugin receives, the calls of their getInfo and
// onLoad, and the allocator of each, with which the loader makes, grows and releases the
// standard-library objects it shares with them (layouts in Layouts.h).

#include "core/PluginBoundary.h"
#include "host/RuntimeAllocator.h"
#include "msvc/Layouts.h"

namespace hxza::msvc {

const PluginBoundary& boundary();

// The interface object every MSVC plug-in's getPlugin receives (MsvcInterface.cpp).
LoaderObject* loaderInterface();

// The allocator of the MSVC code at `address`: its plug-in's, noted when the plug-in was loaded,
// or else what its module imports.
host::RuntimeAllocator allocatorAt(const void* address);

// A std::function an MSVC plug-in handed over by value, kept for the rest of the process: its
// callable taken over (a small one moved into the kept storage, as its own move does), called
// through its own implementation.
class KeptFunction {
public:
    // Leaves `handed` empty, as a move does.
    explicit KeptFunction(Function& handed) noexcept;
    KeptFunction(const KeptFunction&) = delete;
    KeptFunction& operator=(const KeptFunction&) = delete;

    bool empty() const { return kept_.implementation == nullptr; }
    void* implementation() const { return kept_.implementation; }

private:
    Function kept_{};
};

// Destroys a std::function the way its own destructor does.
void destroyFunction(Function& function) noexcept;

} // namespace hxza::msvc
