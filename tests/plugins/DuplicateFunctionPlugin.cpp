// Registers the script function T.f twice, once through each form of registerFunction; each
// native returns which registration it came from.

#include <HXZAModLoader/HXZAModLoader.h>

#include <cstring>

namespace {

HXZAModLoader* loader = nullptr;

SQInteger first() {
    return 1;
}

SQInteger second() {
    return 2;
}

// Calls the native in the closure's user data and returns its result to the script.
SQInteger integerAdapter(HSQUIRRELVM vm) {
    SQUserPointer userData = nullptr;
    sq_getuserdata(vm, -1, &userData, nullptr);
    SQInteger (*native)() = nullptr;
    std::memcpy(&native, userData, sizeof(native));
    sq_pushinteger(vm, native());
    return 1;
}

class DuplicateFunctionPlugin final : public HXZAPlugin {
public:
    void onLoad() override {
        loader->registerFunction("T", "f", ScriptFunction{reinterpret_cast<void*>(&first), &integerAdapter});
        loader->registerFunction("T", "f", reinterpret_cast<void*>(&second), &integerAdapter);
    }

    PluginInfo getInfo() override {
        PluginInfo info;
        info.major = 1;
        info.name = "Duplicate";
        return info;
    }
};

} // namespace

HXZA_PLUGIN_ENTRY HXZAPlugin* getPlugin(HXZAModLoader* modLoader) {
    loader = modLoader;
    static DuplicateFunctionPlugin plugin;
    return &plugin;
}
