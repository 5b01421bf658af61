#pragma once
// What a plug-in library provides. The loader loads every file in <resource dir>/plugins, calls
// its exported getPlugin with the loader interface, logs the plug-in's name and version, and
// calls onLoad once. The plug-in object and its library stay alive until the process ends.
//
//     class MyPlugin final : public HXZAPlugin { ... };
//     HXZA_PLUGIN_ENTRY HXZAPlugin* getPlugin(HXZAModLoader* loader) { static MyPlugin p(loader); return &p; }

#include <HXZAModLoader/ModLoader.h>
#include <HXZAModLoader/Platform.h>

#include <cstdint>
#include <string>

struct PluginInfo {
    std::uint8_t reserved[12] = {}; // not read by the loader
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    std::string name;               // display name, logged as "Plugin <name> <major>.<minor>.<patch> loaded."
};

class HXZAPlugin {
public:
    // Slot 0: called once, right after the plug-in is recorded; register functions and sections here.
    virtual void onLoad() = 0;
    // Slot 1: kept for plug-ins built against the interface; the loader never calls it.
    virtual void reserved() {}
    // Slot 2: called once, before onLoad.
    virtual PluginInfo getInfo() = 0;

protected:
    ~HXZAPlugin() = default;
};

// Declares the plug-in's entry point with the undecorated name the loader looks up, and beside it
// an exported marker: the C++ ABI the plug-in is built for ("gnu" or "msvc"), which the loader
// reads from the plug-in's file before it calls anything of it.
#define HXZA_PLUGIN_ABI_MARKER hxzaPluginAbi
#define HXZA_PLUGIN_ENTRY                                                  \
    extern "C" HXZA_EXPORT const char HXZA_PLUGIN_ABI_MARKER[] = HXZA_CXX_ABI; \
    extern "C" HXZA_EXPORT

// The type of the entry point, `getPlugin`.
using GetPluginFunction = HXZAPlugin* (*)(HXZAModLoader* loader);
