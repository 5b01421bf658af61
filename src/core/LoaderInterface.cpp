// The loader interface's store and setting operations: plug-ins, scripts and the per-frame hook
// call these while the game runs. None of them needs the Windows API, so the benchmarks link
// them as the loader does. (registerFunction lives with the script function registry.)

#include "core/Config.h"
#include "core/ModLoaderImpl.h"

#include "host/HostMemory.h"
#include "host/layout/FrameTiming.h"

#include <cstring>

void HXZAModLoaderImpl::registerSection(std::string name, SectionReader reader, SectionWriter writer) {
    registerSectionFrom(HXZA_RETURN_ADDRESS(), std::move(name), std::move(reader), std::move(writer));
}

void HXZAModLoaderImpl::registerSectionFrom(const void* caller, std::string name, SectionReader reader,
                                            SectionWriter writer) {
    cosaveRegistry.registerSection(std::move(name), std::move(reader), std::move(writer), registrantFor(caller));
}

namespace {

// Looks a store up by name, creating it all zero on first use. Names are cut to the 31 bytes
// the record's name field holds, and the caller sees the cut name, so two names that agree in
// their first 31 bytes share one store.
template <class Record>
Record* findOrCreateStore(std::map<std::string, Record>& stores, std::string& name) {
    constexpr std::size_t maxName = sizeof(Record::name) - 1;
    if (name.size() > maxName) {
        name.resize(maxName);
    }
    auto [it, created] = stores.try_emplace(name);
    if (created) {
        Record& record = it->second;
        std::memset(&record, 0, sizeof(record));
        std::memcpy(record.name, name.data(), name.size());
    }
    return &it->second;
}

} // namespace

CustomFlags* HXZAModLoaderImpl::getCustomFlags(std::string& name) {
    return findOrCreateStore(flagStores, name);
}

CustomWork* HXZAModLoaderImpl::getCustomWork(std::string& name) {
    return findOrCreateStore(workStores, name);
}

void HXZAModLoaderImpl::setSpeedup(float x) {
    if (hxza::config::takenAsSpeedup(x)) {
        speedup = x;
    }
}

std::int32_t HXZAModLoaderImpl::getFPSLimit() {
    return fpsLimit;
}

void HXZAModLoaderImpl::setFPSLimit(std::int32_t n) {
    if (!hxza::config::takenAsFPSLimit(n)) {
        return;
    }
    fpsLimit = n;
    *hxza::host::at<std::int32_t>(hxza::host::targetFrameRate) = n;
}
