// A test plug-in that uses every operation of the loader interface from onLoad, and one call of
// each kind of the loader's exports: patching primitives, a host accessor, the log, and (in its
// script functions) the host's Squirrel API. It is built against the installed SDK only, so it
// also proves that the installed package is enough to write a plug-in.
//
// What it does, for the end-to-end test to check from the host's side:
// - script functions Sdk.Add(a, b) (registered with a ScriptFunction) and Sdk.Mul(a, b) (with the
//   native and its adapter apart), both through one adapter; a missing argument counts as 0;
// - a cosave section "sdkPlugin" holding the last result of either function (8 bytes);
// - flag 37 set and work cells 3 (integer 1234) and 4 (float 2.5) written in the stores "sdkPlugin";
// - the speed factor times 1.5 and the frame-rate limit plus 44;
// - host code written at a spare host offset: "90 90 C3" at the site, a jump stub to jumpTarget at
//   site + 0x10, a call stub to callTarget at site + 0x20 followed by a return;
// - the log line "SdkPlugin: resource dir <dir>" with the host's resource directory.
//
// And the SDK's helpers, each end to end:
// - typed script functions (ScriptBinding.h): Sdk.Describe(bool, int32, uint8, double, three
//   texts) gives its parameters as text, Sdk.Scale(vm, x) gives 2x, Sdk.IsEven(n), Sdk.Nothing()
//   gives a null text, Sdk.Fail(text) throws it, Sdk.FailSaving(on) makes the next saving
//   callback throw;
// - a versioned section (VersionedSection.h) "sdkVersioned", version 2 (reads 1 and 2): the
//   number of saves the saving callback (Events.h) counted; the loaded callback notes which
//   version the section's reader had read;
// - log lines through hxza::Logger: "[SdkPlugin] ..." at info, and one at debug that the default
//   level drops;
// - natives that carry state (ScriptBinding.h): Sdk.TallyAdd(step) and Sdk.TallyTotal() are member
//   functions of one Tally (the second const), Sdk.Scaled(x) a lambda that captures its factor,
//   Sdk.Calls() a mutable lambda that counts its calls, Sdk.Twice(x) a lambda without captures,
//   Sdk.FailLater() a capturing lambda that throws;
// - hxza::Optional parameters: Sdk.WhichNumber(x) and Sdk.WhichText(x) say whether x was left out,
//   null or a value, Sdk.Need(x) takes x.value(), which throws when there is none.

#include <HXZAModLoader/HXZAModLoader.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Spare host offsets of the reference host, where no host code or data lives.
constexpr std::uint64_t site = 0x1003000;

HXZAModLoader* loader = nullptr;
std::int64_t lastResult = 0;
volatile std::int32_t callTargetRuns = 0;

SQInteger add(SQInteger a, SQInteger b) {
    return a + b;
}

SQInteger mul(SQInteger a, SQInteger b) {
    return a * b;
}

// The adapter of both functions: the native is in the closure's free variable at the top of the
// stack, the script's arguments from index 2 up to just below it.
SQInteger binaryAdapter(HSQUIRRELVM vm) {
    SQUserPointer userData = nullptr;
    if (SQ_FAILED(sq_getuserdata(vm, -1, &userData, nullptr)) || userData == nullptr) {
        return 0;
    }
    SQInteger (*native)(SQInteger, SQInteger) = nullptr;
    std::memcpy(&native, userData, sizeof(native));

    const SQInteger arguments = sq_gettop(vm) - 2; // less the object called on and the free variable
    SQInteger operands[2] = {0, 0};
    for (SQInteger i = 0; i < 2 && i < arguments; ++i) {
        if (SQ_FAILED(sq_getinteger(vm, 2 + i, &operands[i]))) {
            operands[i] = 0;
        }
    }
    lastResult = native(operands[0], operands[1]);
    sq_pushinteger(vm, lastResult);
    return 1;
}

void readSection(ByteVector payload) {
    lastResult = 0;
    if (payload.size() == sizeof(lastResult)) {
        std::memcpy(&lastResult, payload.data(), sizeof(lastResult));
    }
}

ByteVector writeSection() {
    ByteVector payload(sizeof(lastResult));
    std::memcpy(payload.data(), &lastResult, sizeof(lastResult));
    return payload;
}

// ---- The SDK's helpers ----

const hxza::Logger logger("SdkPlugin");
std::uint32_t savings = 0;     // saves the saving callback counted, as the last load left them
std::int32_t versionRead = -1; // the section version the last load read; 0: nothing saved
std::int32_t loadedSaw = -1;   // versionRead as the loaded callback found it
bool failSaving = false;

std::string describe(bool b, std::int32_t i, std::uint8_t u, double d, std::string_view view, const char* text,
                     const std::string& string) {
    return hxza::formatText("{} {} {} {} [{}] [{}] [{}]", b, i, u, d, view, text, string);
}

float scale(HSQUIRRELVM vm, float x) {
    return vm != nullptr ? 2 * x : -1;
}

bool isEven(std::int64_t n) {
    return n % 2 == 0;
}

const char* nothing() {
    return nullptr;
}

void fail(std::string_view why) {
    throw std::runtime_error(std::string(why));
}

void failSavingNext(bool on) {
    failSaving = on;
}

void countSaving(void*) {
    if (std::exchange(failSaving, false)) {
        throw std::runtime_error("saving refused on purpose");
    }
    ++savings;
}

void noteLoaded(void*) {
    loadedSaw = versionRead;
}

void readSavings(std::int32_t version, hxza::SectionBytes bytes) {
    versionRead = version;
    savings = 0;
    if (bytes.size() == sizeof(savings)) {
        std::memcpy(&savings, bytes.data(), sizeof(savings));
    }
}

// A running total, bound to scripts through its member functions.
class Tally {
public:
    std::int64_t add(std::int64_t step) { return total_ += step; }
    std::int64_t total() const noexcept { return total_; }

private:
    std::int64_t total_ = 0;
};

Tally tally;

template <class T>
std::string which(const hxza::Optional<T>& argument) {
    if (argument.missing()) {
        return "missing";
    }
    return argument.null() ? "null" : hxza::formatText("value [{}]", *argument);
}

void registerStatefulNatives(HXZAModLoader& modLoader) {
    hxza::registerNative(modLoader, "Sdk", "TallyAdd", &Tally::add, &tally);
    hxza::registerNative(modLoader, "Sdk", "TallyTotal", &Tally::total, &tally);
    const std::int64_t factor = 3;
    hxza::registerNative(modLoader, "Sdk", "Scaled", [factor](std::int64_t x) { return x * factor; });
    hxza::registerNative(modLoader, "Sdk", "Calls", [calls = 0]() mutable { return ++calls; });
    hxza::registerNative(modLoader, "Sdk", "Twice", [](std::int64_t x) noexcept { return 2 * x; });
    const std::string why = "failed later";
    hxza::registerNative(modLoader, "Sdk", "FailLater", [why]() -> bool { throw std::runtime_error(why); });
    hxza::registerNative(modLoader, "Sdk", "WhichNumber", &which<std::int64_t>);
    hxza::registerNative(modLoader, "Sdk", "WhichText", &which<std::string>);
    hxza::registerNative(modLoader, "Sdk", "Need", [](hxza::Optional<std::int32_t> x) { return x.value(); });
}

void registerHelpers(HXZAModLoader& modLoader) {
    hxza::registerNative<&describe>(modLoader, "Sdk", "Describe");
    hxza::registerNative(modLoader, "Sdk", "Scale", &scale);
    hxza::registerNative(modLoader, "Sdk", "IsEven", &isEven);
    hxza::registerNative(modLoader, "Sdk", "Nothing", &nothing);
    hxza::registerNative(modLoader, "Sdk", "Fail", &fail);
    hxza::registerNative(modLoader, "Sdk", "FailSaving", &failSavingNext);
    hxza::registerVersionedSection(modLoader, {
        .name = "sdkVersioned",
        .version = 2,
        .write =
            [] {
                ByteVector bytes(sizeof(savings));
                std::memcpy(bytes.data(), &savings, sizeof(savings));
                return bytes;
            },
        .readers = {{1, [](hxza::SectionBytes bytes) { readSavings(1, bytes); }},
                    {2, [](hxza::SectionBytes bytes) { readSavings(2, bytes); }}},
        .nothingSaved = [] { readSavings(0, {}); },
    });
    hxza::onSaving(&countSaving, nullptr);
    hxza::onLoaded(&noteLoaded, nullptr);
    registerStatefulNatives(modLoader);
    logger.info("{} script functions, section version {}, {}% typed {{as promised}}", 6, 2, 100);
    logger.debug("not at the default level: {}", "dropped");
}

ByteVector bytesOf(const std::string& text) {
    ByteVector bytes;
    if (parseByteArray(text, bytes) != HexToStringResult::Success) {
        hxza::logMessage(hxza::LogLevel::Error, ("SdkPlugin: cannot parse " + text).c_str());
    }
    return bytes;
}

class SdkPlugin final : public HXZAPlugin {
public:
    void onLoad() override {
        loader->registerFunction("Sdk", "Add", ScriptFunction{reinterpret_cast<void*>(&add), &binaryAdapter});
        loader->registerFunction("Sdk", "Mul", reinterpret_cast<void*>(&mul), &binaryAdapter);
        loader->registerSection("sdkPlugin", &readSection, &writeSection);

        std::string store = "sdkPlugin";
        CustomFlags* flags = loader->getCustomFlags(store);
        flags->flags[37 / 32] |= 1u << (37 % 32);
        CustomWork* work = loader->getCustomWork(store);
        work->cells[3] = 1234;
        const float quantity = 2.5f;
        std::memcpy(&work->cells[4], &quantity, sizeof(quantity));

        loader->setSpeedup(loader->getSpeedup() * 1.5f);
        loader->setFPSLimit(loader->getFPSLimit() + 44);

        patchBytes(bytesOf("90 90 C3"), site);
        redirectJump(reinterpret_cast<const void*>(&jumpTarget), site + 0x10);
        redirectCall(reinterpret_cast<const void*>(&callTarget), site + 0x20);
        patchBytes(bytesOf("C3"), site + 0x20 + 12);

        const std::string line = std::string("SdkPlugin: resource dir ") + hxza::getResourceDir();
        hxza::logMessage(hxza::LogLevel::Info, line.c_str());

        registerHelpers(*loader);
    }

    PluginInfo getInfo() override {
        PluginInfo info;
        info.major = 2;
        info.minor = 0;
        info.patch = 7;
        info.name = "SdkPlugin";
        return info;
    }

    // Runs in place of the host code at site + 0x10, with the host's argument and return.
    static std::int64_t jumpTarget(std::int64_t value) { return value * 3 + 1; }

    // Runs from the call stub at site + 0x20. It touches no stack: the stub's own call leaves the
    // stack one slot off the usual alignment.
    static void callTarget() { callTargetRuns = callTargetRuns + 1; }
};

} // namespace

HXZA_PLUGIN_ENTRY HXZAPlugin* getPlugin(HXZAModLoader* modLoader) {
    loader = modLoader;
    static SdkPlugin plugin;
    return &plugin;
}

// For the test, which finds these in the loaded plug-in by name. Plain C types only: the test
// and the plug-in each link their own C++ runtime.
extern "C" HXZA_EXPORT std::uint64_t sdkPluginSite() {
    return site;
}
extern "C" HXZA_EXPORT const void* sdkPluginBase() {
    return getBaseOffset();
}
extern "C" HXZA_EXPORT std::int32_t sdkPluginCallTargetRuns() {
    return callTargetRuns;
}
extern "C" HXZA_EXPORT std::int64_t sdkPluginLastResult() {
    return lastResult;
}
extern "C" HXZA_EXPORT std::uint32_t sdkPluginSavings() {
    return savings;
}
extern "C" HXZA_EXPORT std::int32_t sdkPluginVersionRead() {
    return versionRead;
}
extern "C" HXZA_EXPORT std::int32_t sdkPluginLoadedSaw() {
    return loadedSaw;
}
