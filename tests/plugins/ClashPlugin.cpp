// A plug-in for the name clash tests, built twice (CLASH_PLUGIN_NAME "ClashA" and "ClashB"): both
// register the same script functions and cosave sections, some of them also the loader's own, at
// each moment a plug-in can register. Every native returns, and every writer saves, the plug-in's
// name, so a test can tell whose registration took effect.
//
// - in getPlugin: the section "fromGetPlugin";
// - in onLoad: the sections "shared", "customFlags" (the loader's) and
//   "clashSectionCutTo23Bytes-<name>" (saved under its first 23 bytes, the same for both), and the
//   SDK's versioned section "versionedShared" with the plug-in's logger; the functions
//   Clash.Which, Debug.Log (the loader's), Clash.RegisterLate and Clash.Holder(name), which says
//   who holds a section name (hxza::sectionHolder);
// - when a script calls Clash.RegisterLate, after start-up: the function ModLoader.GetFlag and the
//   section "seenData", both the loader's.

#include <HXZAModLoader/HXZAModLoader.h>

#include <string>
#include <string_view>

namespace {

HXZAModLoader* loader = nullptr;

std::string name() {
    return CLASH_PLUGIN_NAME;
}

void registerSection(const std::string& section) {
    loader->registerSection(section, [](ByteVector) {}, [] {
        const std::string text = name();
        return ByteVector(text.begin(), text.end());
    });
}

void registerLate() {
    hxza::registerNative(*loader, "ModLoader", "GetFlag", &name);
    registerSection("seenData");
}

std::string holder(std::string_view section) {
    char text[64];
    const std::size_t length = hxza::sectionHolder(std::string(section).c_str(), text, sizeof text);
    return length == 0 ? "nobody" : std::string(text) + " (" + std::to_string(length) + ")";
}

const hxza::Logger logger(CLASH_PLUGIN_NAME);

class ClashPlugin final : public HXZAPlugin {
public:
    void onLoad() override {
        registerSection("shared");
        registerSection("customFlags");
        registerSection("clashSectionCutTo23Bytes-" + name());
        hxza::registerNative(*loader, "Clash", "Which", &name);
        hxza::registerNative(*loader, "Debug", "Log", &name);
        hxza::registerNative(*loader, "Clash", "RegisterLate", &registerLate);
        hxza::registerNative(*loader, "Clash", "Holder", &holder);
        hxza::registerVersionedSection(*loader, {.name = "versionedShared",
                                                 .write = [] {
                                                     const std::string text = name();
                                                     return ByteVector(text.begin(), text.end());
                                                 },
                                                 .readers = {{1, [](hxza::SectionBytes) {}}},
                                                 .logger = &logger});
    }

    PluginInfo getInfo() override {
        PluginInfo info;
        info.major = 1;
        info.name = name();
        return info;
    }
};

} // namespace

HXZA_PLUGIN_ENTRY HXZAPlugin* getPlugin(HXZAModLoader* modLoader) {
    loader = modLoader;
    registerSection("fromGetPlugin");
    static ClashPlugin plugin;
    return &plugin;
}
