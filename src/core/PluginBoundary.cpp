/*
 * Chooses the calls that start a plug-in of a given ABI. The loader's own ABI gets native, which
 * calls straight through HXZAPlugin. MSVC gets msvc::boundary only when built with
 * HXZA_SERVES_MSVC_PLUGINS. Any other ABI gets null.
 */
#include "core/PluginBoundary.h"

#include "core/ModLoaderImpl.h"

#include <string_view>

#if defined(HXZA_SERVES_MSVC_PLUGINS)
#    include "msvc/MsvcBoundary.h"
#endif

namespace hxza {
namespace {

// A plug-in of the loader's own ABI: plain C++ calls.
void* createNative(HMODULE, FARPROC getPlugin) {
    // The FARPROC is cast through void* to GetPluginFunction and called with the global modLoader
    // as its interface.
    return reinterpret_cast<GetPluginFunction>(reinterpret_cast<void*>(getPlugin))(&modLoader);
}

PluginInfo describeNative(HMODULE, void* plugin) {
    return static_cast<HXZAPlugin*>(plugin)->getInfo();
}

void startNative(void* plugin) {
    static_cast<HXZAPlugin*>(plugin)->onLoad();
}

constexpr PluginBoundary native{&createNative, &describeNative, &startNative};

} // namespace

CxxAbi nativeAbi() {
    // HXZA_CXX_ABI is compared as text, and any value other than the MSVC one counts as GNU.
    return std::string_view(HXZA_CXX_ABI) == HXZA_CXX_ABI_MSVC ? CxxAbi::Msvc : CxxAbi::Gnu;
}

const PluginBoundary* boundaryFor(CxxAbi abi) {
    if (abi == nativeAbi()) {
        return &native;
    }
#if defined(HXZA_SERVES_MSVC_PLUGINS)
    if (abi == CxxAbi::Msvc) {
        return &msvc::boundary();
    }
#endif
    return nullptr;
}

} // namespace hxza
