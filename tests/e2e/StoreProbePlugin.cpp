// A test plug-in: it keeps the loader interface it is handed, so that a test in the same process
// can use the named flag and work stores through it, and it keeps a cosave section of its own
// whose payloads the test sets and reads back. On request it adds a section whose writer or
// reader throws.

#include <HXZAModLoader/HXZAModLoader.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

HXZAModLoader* loaderInterface = nullptr;
ByteVector nextPayload;
std::vector<ByteVector> received;
int failIn = 0; // 1: the failing section's writer throws, 2: its reader

class StoreProbe final : public HXZAPlugin {
public:
    void onLoad() override {
        loaderInterface->registerSection(
            "storeProbe", [](ByteVector payload) { received.push_back(std::move(payload)); },
            [] { return nextPayload; });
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

// The last payload the reader received: copies at most `capacity` bytes, returns its length.
extern "C" HXZA_EXPORT std::size_t probeLastRead(std::uint8_t* out, std::size_t capacity) {
    if (received.empty()) {
        return 0;
    }
    const ByteVector& last = received.back();
    std::copy_n(last.begin(), std::min(capacity, last.size()), out);
    return last.size();
}

// Registers the section "failingProbe" (named to come between the loader's own sections) on the
// first call; from then on its writer (`where` 1) or its reader (2) throws, or neither (0).
extern "C" HXZA_EXPORT void probeFailIn(int where) {
    static const bool registered = [] {
        loaderInterface->registerSection(
            "failingProbe",
            [](ByteVector) {
                if (failIn == 2) {
                    throw std::runtime_error("failingProbe reader failed on purpose");
                }
            },
            [] {
                if (failIn == 1) {
                    throw std::runtime_error("failingProbe writer failed on purpose");
                }
                return ByteVector{};
            });
        return true;
    }();
    (void)registered;
    failIn = where;
}
