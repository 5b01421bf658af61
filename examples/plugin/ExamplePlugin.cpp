// An example plug-in: adds the script function Example.Greet(name), which returns a greeting and
// counts it, keeps the count in its own cosave section so that it goes with each save, and logs
// what it does.
//
// Drop ExamplePlugin.dll into <game>/<resource dir>/plugins.

#include <HXZAModLoader/HXZAModLoader.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

const hxza::Logger logger("Example"); // lines start with "[Example] "
std::uint32_t greetings = 0;

// The native: plain C++. A script that passes no name gets "" here.
std::string greet(std::string_view name) {
    ++greetings;
    std::string greeting = hxza::formatText("Hello, {}! (greeting {})", name.empty() ? "stranger" : name, greetings);
    logger.info("{}", greeting);
    return greeting;
}

// The cosave section's version 1: the count as four little-endian bytes. A later release that
// saves more would write version 2 and keep this reader for the saves made before.
ByteVector writeCount() {
    ByteVector bytes(sizeof(greetings));
    std::memcpy(bytes.data(), &greetings, sizeof(greetings));
    return bytes;
}

void readCount(hxza::SectionBytes bytes) {
    greetings = 0;
    if (bytes.size() == sizeof(greetings)) {
        std::memcpy(&greetings, bytes.data(), sizeof(greetings));
    }
}

void afterLoad(void*) {
    logger.info("{} greetings so far in this game", greetings);
}

class ExamplePlugin final : public HXZAPlugin {
public:
    explicit ExamplePlugin(HXZAModLoader& loader) : loader_(loader) {}

    void onLoad() override {
        hxza::registerNative(loader_, "Example", "Greet", &greet);
        hxza::registerVersionedSection(loader_, {
            .name = "exampleGreetings",
            .version = 1,
            .write = &writeCount,
            .readers = {{1, &readCount}},
            .nothingSaved = [] { greetings = 0; }, // a new game, or a save from before the plug-in
            .logger = &logger,                      // says so if another plug-in holds the name
        });
        hxza::onLoaded(&afterLoad, nullptr);
        logger.info("ready: try Example.Greet(\"you\") in a script.");
    }

    PluginInfo getInfo() override {
        PluginInfo info;
        info.major = 1;
        info.minor = 0;
        info.patch = 0;
        info.name = "Example";
        return info;
    }

private:
    HXZAModLoader& loader_;
};

} // namespace

HXZA_PLUGIN_ENTRY HXZAPlugin* getPlugin(HXZAModLoader* loader) {
    static ExamplePlugin plugin(*loader);
    return &plugin;
}
