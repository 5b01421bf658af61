// The loader's own cosave sections: the full scan and seen lists, and the custom flag and work
// stores.

#include "core/ModLoaderImpl.h"
#include "cosave/CustomSections.h"
#include "cosave/SaveBlock.h"
#include "cosave/SlotBinding.h"
#include "host/layout/Scans.h"

#include <HXZAModLoader/HostAccessors.h>

namespace {

using namespace hxza;

template <cosave::Campaign campaign>
void readScans(ByteVector payload) {
    cosave::readScanSection(cosave::liveHostState(), campaign, payload);
}

template <cosave::Campaign campaign>
ByteVector writeScans() {
    return cosave::writeScanSection(cosave::liveHostState(), campaign);
}

void readSeen(ByteVector payload) {
    cosave::readSeenSection(cosave::liveHostState(), payload);
}

ByteVector writeSeen() {
    return cosave::writeSeenSection(cosave::liveHostState());
}

} // namespace

void HXZAModLoaderImpl::registerBuiltinSections() {
    cosaveRegistry.registerBuiltinSection("scanDataZA", &readScans<cosave::ZA>, &writeScans<cosave::ZA>);
    cosaveRegistry.registerBuiltinSection("scanDataZB", &readScans<cosave::ZB>, &writeScans<cosave::ZB>);
    cosaveRegistry.registerBuiltinSection("seenData", &readSeen, &writeSeen);
    cosaveRegistry.registerBuiltinSection(
        "customFlags", [this](ByteVector payload) { cosave::readStores(flagStores, payload); },
        [this] { return cosave::writeStores(flagStores); });
    cosaveRegistry.registerBuiltinSection(
        "customWork", [this](ByteVector payload) { cosave::readStores(workStores, payload); },
        [this] { return cosave::writeStores(workStores); });
    // Registered so that no plug-in takes the name: the save worker fills it in once the data
    // file's bytes are known, and the load worker checks it before any reader runs.
    cosaveRegistry.registerBuiltinSection(
        std::string(cosave::slotBindingSection), [](ByteVector) {}, [] { return ByteVector{}; });
}
