// An example plug-in: adds the script function Example.Greet(name), keeps a count of greetings
// in its own cosave section so it survives saving and loading, and logs when it starts.
//
// Drop ExamplePlugin.dll into <game>/<resource dir>/plugins.

#include <HXZAModLoader/HXZAModLoader.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

HXZAModLoader* loader = nullptr;
std::uint32_t greetings = 0;

// The native: plain C++ with plain parameters.
void greet(const char* name) {
    ++greetings;
    const std::string line = "Hello, " + std::string(name) + "! (greeting " + std::to_string(greetings) + ")";
    hxza::logMessage(hxza::LogLevel::Info, line.c_str());
}

// The adapter the VM calls. The loader puts the native into the closure's one free variable,
// which the VM places at stack index -1; script arguments start at index 2.
SQInteger greetAdapter(HSQUIRRELVM vm) {
    SQUserPointer userData = nullptr;
    sq_getuserdata(vm, -1, &userData, nullptr);
    void (*native)(const char*) = nullptr;
    std::memcpy(&native, userData, sizeof(native));

    std::string name = "stranger";
    if (SQ_SUCCEEDED(sq_tostring(vm, 2))) { // any argument, in its string form
        const SQChar* text = nullptr;
        if (SQ_SUCCEEDED(sq_getstring(vm, -1, &text)) && text) {
            name = text;
        }
        sq_pop(vm, 1);
    }
    native(name.c_str());
    return 0; // no result pushed
}

// The cosave section: the count as four little-endian bytes. An empty payload means the save
// had none (a new game, or a save made before the plug-in was installed).
void readGreetings(ByteVector payload) {
    greetings = 0;
    if (payload.size() == sizeof(greetings)) {
        std::memcpy(&greetings, payload.data(), sizeof(greetings));
    }
}

ByteVector writeGreetings() {
    ByteVector payload(sizeof(greetings));
    std::memcpy(payload.data(), &greetings, sizeof(greetings));
    return payload;
}

class ExamplePlugin final : public HXZAPlugin {
public:
    void onLoad() override {
        loader->registerFunction("Example", "Greet", ScriptFunction{reinterpret_cast<void*>(&greet), &greetAdapter});
        loader->registerSection("exampleGreetings", &readGreetings, &writeGreetings);
        hxza::logMessage(hxza::LogLevel::Info, "Example plug-in ready: try Example.Greet(\"you\") in a script.");
    }

    PluginInfo getInfo() override {
        PluginInfo info;
        info.major = 1;
        info.minor = 0;
        info.patch = 0;
        info.name = "Example";
        return info;
    }
};

} // namespace

HXZA_PLUGIN_ENTRY HXZAPlugin* getPlugin(HXZAModLoader* modLoader) {
    loader = modLoader;
    static ExamplePlugin plugin;
    return &plugin;
}
