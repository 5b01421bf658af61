#pragma once
// How the loader starts a plug-in of one C++ ABI: it calls the plug-in's getPlugin with the loader
// interface of that ABI, asks the object for its PluginInfo and calls its onLoad. A plug-in of the
// loader's own ABI is called as plain C++; one of the other ABI through src/msvc.

#include "core/PluginAbi.h"

#include <HXZAModLoader/Plugin.h>

#include <windows.h>

namespace hxza {

struct PluginBoundary {
    // getPlugin (the library's export of that name) with the interface of this ABI: the plug-in
    // object, or null.
    void* (*create)(HMODULE library, FARPROC getPlugin);
    // getInfo's record, in the loader's own types; the plug-in's copy is released its own way.
    PluginInfo (*describe)(HMODULE library, void* plugin);
    void (*start)(void* plugin);
};

// The calls that serve plug-ins of `abi`, or null when this loader does not serve that ABI.
const PluginBoundary* boundaryFor(CxxAbi abi);

// The ABI the loader itself is built for.
CxxAbi nativeAbi();

} // namespace hxza
