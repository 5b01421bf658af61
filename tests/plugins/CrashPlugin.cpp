// A plug-in that crashes the game on request, for the crash report's tests. It registers the
// script function Crash.ReadNull, which reads through a null pointer, and plants a call in the
// game (redirectCall at crashHookSite, a spare host offset) that leads to the same fault. Built
// with CRASH_PLUGIN_IN_GET_PLUGIN, it reads through a null pointer in getPlugin already, before
// the loader knows its name.

#include <HXZAModLoader/HXZAModLoader.h>

#include <cstdint>

namespace {

// Host offset of a spare routine of the reference host that the crash tests call.
constexpr std::uint64_t crashHookSite = 0x1000200;

HXZAModLoader* loader = nullptr;

class CrashPlugin final : public HXZAPlugin {
public:
    void onLoad() override;

    PluginInfo getInfo() override {
        PluginInfo info;
        info.major = 1;
        info.minor = 0;
        info.patch = 7;
        info.name = "Crash";
        return info;
    }
};

} // namespace

// Exported so that a test can tell where they lie in the library.
extern "C" HXZA_EXPORT SQInteger crashReadNull(HSQUIRRELVM) {
    // The pointer itself is volatile, so the compiler cannot see it is null and must read.
    const int* volatile nowhere = nullptr;
    return *nowhere;
}

extern "C" HXZA_EXPORT void crashFromHook() {
    const volatile int* volatile nowhere = nullptr;
    static_cast<void>(*nowhere);
}

void CrashPlugin::onLoad() {
    loader->registerFunction("Crash", "ReadNull", nullptr, &crashReadNull);
    redirectCall(reinterpret_cast<const void*>(&crashFromHook), crashHookSite);
}

extern "C" HXZA_EXPORT void crashInGetPlugin() {
    const volatile int* volatile nowhere = nullptr;
    static_cast<void>(*nowhere);
}

HXZA_PLUGIN_ENTRY HXZAPlugin* getPlugin(HXZAModLoader* modLoader) {
#ifdef CRASH_PLUGIN_IN_GET_PLUGIN
    crashInGetPlugin();
#endif
    loader = modLoader;
    static CrashPlugin plugin;
    return &plugin;
}
