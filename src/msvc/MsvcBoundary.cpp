#include "msvc/MsvcBoundary.h"

#include "core/Log.h"
#include "host/HostHeap.h"
#include "host/ModuleHeap.h"

#include <mutex>
#include <utility>
#include <vector>

namespace hxza::msvc {
namespace {

// The MSVC plug-ins loaded, with the allocator each uses. Plug-ins stay loaded for the life of the
// process; their calls reach the loader from any thread.
struct LoadedPlugin {
    HMODULE module;
    host::RuntimeAllocator allocator;
};
std::mutex pluginsLock;
std::vector<LoadedPlugin> plugins;

HMODULE moduleAt(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}

void* create(HMODULE library, FARPROC getPlugin) {
    const host::ModuleAllocator allocator = host::allocatorOf(library);
    HXZA_LOG(debug) << fmt::format("An MSVC plug-in's objects come from {}", allocator.description);
    {
        const std::lock_guard lock(pluginsLock);
        plugins.push_back({library, allocator.allocator});
    }
    using Entry = void* (*)(LoaderObject* loader);
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(getPlugin))(loaderInterface());
}

::PluginInfo describe(HMODULE library, void* plugin) {
    msvc::PluginInfo record;
    slot<PluginGetInfo>(plugin, getInfoSlot)(plugin, &record);
    // The record is the caller's to destroy: its name goes back to the plug-in's heap, whatever
    // happens to the copy.
    struct Release {
        msvc::PluginInfo& record;
        HMODULE library;
        ~Release() { host::destroyString(allocatorAt(library), record.name); }
    } release{record, library};
    ::PluginInfo info;
    info.major = record.major;
    info.minor = record.minor;
    info.patch = record.patch;
    info.name = std::string(host::hostStringText(record.name));
    return info;
}

void start(void* plugin) {
    slot<PluginOnLoad>(plugin, onLoadSlot)(plugin);
}

constexpr PluginBoundary msvcPlugins{&create, &describe, &start};

} // namespace

const PluginBoundary& boundary() {
    return msvcPlugins;
}

host::RuntimeAllocator allocatorAt(const void* address) {
    const HMODULE module = moduleAt(address);
    {
        const std::lock_guard lock(pluginsLock);
        for (const LoadedPlugin& plugin : plugins) {
            if (plugin.module == module) {
                return plugin.allocator;
            }
        }
    }
    // Another module of MSVC code (a plug-in's own library, say): read each time, since such a
    // module may be unloaded and another loaded in its place.
    return module != nullptr ? host::allocatorOf(module).allocator : host::gameAllocator();
}

KeptFunction::KeptFunction(Function& handed) noexcept {
    void* implementation = std::exchange(handed.implementation, nullptr);
    if (implementation == handed.storage) {
        // A small callable lives in the storage it was made in: moved into ours, the moved-from
        // one destroyed without freeing (it was never allocated).
        kept_.implementation = slot<FunctionMove>(implementation, moveSlot)(implementation, kept_.storage);
        slot<FunctionDelete>(implementation, deleteSlot)(implementation, false);
    } else {
        kept_.implementation = implementation; // on the heap, or null: taken over as it is
    }
}

void destroyFunction(Function& function) noexcept {
    void* implementation = std::exchange(function.implementation, nullptr);
    if (implementation != nullptr) {
        slot<FunctionDelete>(implementation, deleteSlot)(implementation, implementation != function.storage);
    }
}

} // namespace hxza::msvc
