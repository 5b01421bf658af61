// The loader's own cosave sections: the full scan and seen lists, and the custom flag and work
// stores.

#include "core/ModLoaderImpl.h"
#include "cosave/CustomSections.h"
#include "cosave/SaveBlock.h"
#include "cosave/KeptSections.h"
#include "cosave/SlotBinding.h"
#include "cosave/SlotCommit.h"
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
    // Held so that no plug-in takes the names: the save worker fills in the binding and the commit
    // record once the slot files' bytes are known, and a save lists what it kept from the last load.
    cosaveRegistry.reserveSection(std::string(cosave::slotBindingSection));
    cosaveRegistry.reserveSection(std::string(cosave::slotCommitSection));
    cosaveRegistry.reserveSection(std::string(cosave::keptSectionsName));
}
