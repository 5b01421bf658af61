// A plug-in for the loading tests, built several times with different settings:
//   TEST_PLUGIN_NAME, TEST_PLUGIN_VERSION  what getInfo reports (name, three numbers)
//   TEST_PLUGIN_THROW_IN                   1, 2 or 3: getPlugin, getInfo or onLoad throws
//   TEST_PLUGIN_NO_OBJECT                  getPlugin returns no object
//   TEST_PLUGIN_IMPORTS                    a function of another library that getPlugin calls, so
//                                          that the plug-in imports that library
// It logs "<name>: <step>" as each step starts and ends, so a test can read from the log what the
// loader called and in which order.

#include <HXZAModLoader/HXZAModLoader.h>

#include <stdexcept>
#include <string>

#ifndef TEST_PLUGIN_THROW_IN
#    define TEST_PLUGIN_THROW_IN 0
#endif

#ifdef TEST_PLUGIN_IMPORTS
extern "C" int TEST_PLUGIN_IMPORTS();
#endif

namespace {

void note(const char* step) {
    const std::string line = std::string(TEST_PLUGIN_NAME) + ": " + step;
    hxza::logMessage(hxza::LogLevel::Info, line.c_str());
}

void failIn(int step, const char* what) {
    if (step == TEST_PLUGIN_THROW_IN) {
        throw std::runtime_error(std::string(what) + " failed on purpose");
    }
}

class TestPlugin final : public HXZAPlugin {
public:
    void onLoad() override {
        note("onLoad starts");
        failIn(3, "onLoad");
        note("onLoad returns");
    }

    PluginInfo getInfo() override {
        note("getInfo");
        failIn(2, "getInfo");
        PluginInfo info;
        const unsigned version[] = {TEST_PLUGIN_VERSION};
        info.major = version[0];
        info.minor = version[1];
        info.patch = version[2];
        info.name = TEST_PLUGIN_NAME;
        return info;
    }
};

} // namespace

HXZA_PLUGIN_ENTRY HXZAPlugin* getPlugin(HXZAModLoader*) {
    note("getPlugin");
#ifdef TEST_PLUGIN_IMPORTS
    TEST_PLUGIN_IMPORTS();
#endif
    failIn(1, "getPlugin");
#ifdef TEST_PLUGIN_NO_OBJECT
    return nullptr;
#else
    static TestPlugin plugin;
    return &plugin;
#endif
}
