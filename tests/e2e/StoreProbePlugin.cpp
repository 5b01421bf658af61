// A test plug-in: it keeps the loader interface it is handed, so that a test in the same process
// can use the named flag and work stores through it, and it keeps a cosave section of its own
// whose payloads the test sets and reads back, one under a name too long for a cosave entry, and
// one named before the loader's own sections whose reader looks at a flag store (and whose
// handlers throw on demand).

#include <HXZAModLoader/HXZAModLoader.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

HXZAModLoader* loaderInterface = nullptr;
ByteVector nextPayload;
std::vector<ByteVector> received;
std::vector<ByteVector> receivedUnderLongName;
// The first flag word of the store "beta" as the reader of "ProbeSeesStores" found it.
std::uint32_t betaWordAtRead = 0;
// Whether the handlers of "ProbeSeesStores" throw, as plug-in code may.
bool throwing = false;

class StoreProbe final : public HXZAPlugin {
public:
    void onLoad() override {
        loaderInterface->registerSection(
            "storeProbe", [](ByteVector payload) { received.push_back(std::move(payload)); },
            [] { return nextPayload; });
        // 24 bytes: one more than a cosave entry holds.
        loaderInterface->registerSection(
            "probeSectionWithLongName",
            [](ByteVector payload) { receivedUnderLongName.push_back(std::move(payload)); },
            [] { return nextPayload; });
        // Named before "customFlags": its reader must still find the stores of the loaded save.
        loaderInterface->registerSection(
            "ProbeSeesStores",
            [](ByteVector payload) {
                if (throwing) {
                    throw std::runtime_error("probe reader failure");
                }
                if (payload.empty()) {
                    return; // a save without the section: asking for the store would create it
                }
                std::string beta = "beta";
                betaWordAtRead = loaderInterface->getCustomFlags(beta)->flags[0];
            },
            []() -> ByteVector {
                if (throwing) {
                    throw std::runtime_error("probe writer failure");
                }
                return {1};
            });
    }
    PluginInfo getInfo() override {
        PluginInfo info;
        info.major = 1;
        info.name = "StoreProbe";
        return info;
    }
};

} // namespace

HXZA_PLUGIN_ENTRY HXZAPlugin* getPlugin(HXZAModLoader* loader) {
    loaderInterface = loader;
    static StoreProbe probe;
    return &probe;
}

// For the test, which finds these in the loaded plug-in by name. Plain C types only: the test
// and the plug-in each link their own C++ runtime.
extern "C" HXZA_EXPORT HXZAModLoader* probeLoader() {
    return loaderInterface;
}

// What the section's writer returns from now on.
extern "C" HXZA_EXPORT void probeSetPayload(const std::uint8_t* bytes, std::size_t size) {
    nextPayload.assign(bytes, bytes + size);
}

// How many payloads the section's reader received.
extern "C" HXZA_EXPORT std::size_t probeReads() {
    return received.size();
}

namespace {

std::size_t copyLast(const std::vector<ByteVector>& payloads, std::uint8_t* out, std::size_t capacity) {
    if (payloads.empty()) {
        return 0;
    }
    const ByteVector& last = payloads.back();
    std::copy_n(last.begin(), std::min(capacity, last.size()), out);
    return last.size();
}

} // namespace

// The last payload the reader received: copies at most `capacity` bytes, returns its length.
extern "C" HXZA_EXPORT std::size_t probeLastRead(std::uint8_t* out, std::size_t capacity) {
    return copyLast(received, out, capacity);
}

// The same for the section with the long name, which saves what storeProbe saves.
extern "C" HXZA_EXPORT std::size_t probeLongNameLastRead(std::uint8_t* out, std::size_t capacity) {
    return copyLast(receivedUnderLongName, out, capacity);
}

extern "C" HXZA_EXPORT std::uint32_t probeBetaWordAtRead() {
    return betaWordAtRead;
}

extern "C" HXZA_EXPORT void probeThrowing(bool on) {
    throwing = on;
}
