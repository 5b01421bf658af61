// Script functions that hand values back as they came, for the tests of hxza-run (tools/run):
//   Echo.Back(x)      returns its argument, whatever its type (null when there is none)
//   Echo.NewTable()   returns a new, empty table
//   Echo.Fail(text)   raises a script error with that text
// None of them needs its native: the adapters do the work on the VM's stack. And two that fail
// the way a plug-in's code fails, which the loader only logs:
//   Echo.Throw(text)  a typed native that throws; the script gets null
//   Echo.Keep(text)   keeps the text for the cosave section "echoKept", whose writer throws when
//                     the text is "throw on save" and whose reader throws when it reads "throw"

#include <HXZAModLoader/HXZAModLoader.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace {

HXZAModLoader* loader = nullptr;
std::string kept;

std::string throwing(std::string_view text) {
    throw std::runtime_error(std::string(text));
}

void keep(std::string_view text) {
    kept = text;
}

void readKept(ByteVector bytes) {
    kept.assign(bytes.begin(), bytes.end());
    if (kept == "throw") {
        throw std::runtime_error("Echo's section reader read \"throw\"");
    }
}

ByteVector writeKept() {
    if (kept == "throw on save") {
        throw std::runtime_error("Echo's section writer was told to throw");
    }
    return ByteVector(kept.begin(), kept.end());
}

// On the stack: 1 the table called on, then the arguments, then the closure's free variable.
bool hasArgument(HSQUIRRELVM vm) {
    return sq_gettop(vm) >= 3;
}

SQInteger back(HSQUIRRELVM vm) {
    if (hasArgument(vm)) {
        sq_push(vm, 2);
    } else {
        sq_pushnull(vm);
    }
    return 1;
}

SQInteger newTable(HSQUIRRELVM vm) {
    sq_newtable(vm);
    return 1;
}

SQInteger fail(HSQUIRRELVM vm) {
    const SQChar* text = "Echo.Fail";
    if (hasArgument(vm)) {
        sq_getstring(vm, 2, &text);
    }
    return sq_throwerror(vm, text);
}

class EchoPlugin final : public HXZAPlugin {
public:
    void onLoad() override {
        loader->registerFunction("Echo", "Back", nullptr, &back);
        loader->registerFunction("Echo", "NewTable", nullptr, &newTable);
        loader->registerFunction("Echo", "Fail", nullptr, &fail);
        hxza::registerNative(*loader, "Echo", "Throw", &throwing);
        hxza::registerNative(*loader, "Echo", "Keep", &keep);
        loader->registerSection("echoKept", &readKept, &writeKept);
    }

    PluginInfo getInfo() override {
        PluginInfo info;
        info.major = 1;
        info.name = "Echo";
        return info;
    }
};

} // namespace

HXZA_PLUGIN_ENTRY HXZAPlugin* getPlugin(HXZAModLoader* modLoader) {
    loader = modLoader;
    static EchoPlugin plugin;
    return &plugin;
}
