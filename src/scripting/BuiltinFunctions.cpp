// The loader's own script functions: Debug.Log, the Zorblet scan functions and the ModLoader
// flag and storage functions. Each is a plain native; its adapter is the SDK's (ScriptBinding.h),
// the same plug-ins use, so the loader and plug-ins read script arguments by one rule: a missing
// argument reads as 0 or "", and nothing raises a script error.

#include "core/ModLoaderImpl.h"
#include "host/layout/Scans.h"
#include "scripting/StoreAccess.h"

#include <HXZAModLoader/HostAccessors.h>
#include <HXZAModLoader/ScriptBinding.h>
#include <HXZAModLoader/Squirrel.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// ---- Debug ----

void debugLog(HSQUIRRELVM vm, const char* text) {
    // As a format argument, so percent signs in the text print as they are. A VM without a
    // print function prints nothing.
    if (const SQPRINTFUNCTION print = sq_getprintfunc(vm)) {
        print(vm, "%s", text);
    }
}

// ---- Zorblet: scan values of the active campaign. ----

constexpr std::int64_t maxScanValue = 200;

hxza::host::ScanData* findScan(std::int64_t id) {
    const auto* context = reinterpret_cast<const hxza::host::GameContextLayout*>(hxza::getGameContext());
    const hxza::host::ScanTable* table =
        context->campaign->secondActive == 1 ? context->secondCampaignScans : context->firstCampaignScans;
    const auto scanId = static_cast<std::int32_t>(id);
    const auto* node = table->scans.find(scanId);
    return node ? node->value : nullptr;
}

std::int64_t getScan(std::int64_t id) {
    const auto* scan = findScan(id);
    return scan ? scan->value : 0;
}

void addScan(std::int64_t id, std::int64_t delta) {
    if (auto* scan = findScan(id)) {
        // Wrapping add: a script delta near the 64-bit limits must not be undefined behaviour.
        const auto sum = static_cast<std::int64_t>(static_cast<std::uint64_t>(scan->value) + static_cast<std::uint64_t>(delta));
        scan->value = static_cast<std::uint16_t>(std::clamp<std::int64_t>(sum, 0, maxScanValue));
    }
}

void setScan(std::int64_t id, std::uint64_t value) {
    if (auto* scan = findScan(id)) {
        // Unsigned: a negative script value counts as above the limit.
        scan->value = static_cast<std::uint16_t>(std::min<std::uint64_t>(value, maxScanValue));
    }
}

// ---- ModLoader: named flags and storage cells. ----

CustomFlags& flagStore(const char* name) {
    std::string key = name;
    return *modLoader.getCustomFlags(key);
}

CustomWork& workStore(const char* name) {
    std::string key = name;
    return *modLoader.getCustomWork(key);
}

// Every store function looks its store up first, so even an out-of-range call leaves the store
// behind for the cosave to save.
void setFlag(const char* store, std::uint32_t bit) {
    hxza::scripting::setFlag(flagStore(store), bit);
}

void clearFlag(const char* store, std::uint32_t bit) {
    hxza::scripting::clearFlag(flagStore(store), bit);
}

bool getFlag(const char* store, std::uint32_t bit) {
    return hxza::scripting::getFlag(flagStore(store), bit);
}

void storageSetInt(const char* store, std::uint32_t index, std::int32_t value) {
    hxza::scripting::setCellInt(workStore(store), index, value);
}

void storageSetFloat(const char* store, std::uint32_t index, float value) {
    hxza::scripting::setCellFloat(workStore(store), index, value);
}

std::int32_t storageGetInt(const char* store, std::uint32_t index) {
    return hxza::scripting::cellInt(workStore(store), index);
}

float storageGetFloat(const char* store, std::uint32_t index) {
    return hxza::scripting::cellFloat(workStore(store), index);
}

} // namespace

void HXZAModLoaderImpl::registerBuiltinScriptFunctions() {
    using hxza::scriptFunction;
    registerFunction("Debug", "Log", scriptFunction(&debugLog));
    registerFunction("Zorblet", "GetScan", scriptFunction(&getScan));
    registerFunction("Zorblet", "AddScan", scriptFunction(&addScan));
    registerFunction("Zorblet", "SetScan", scriptFunction(&setScan));
    registerFunction("ModLoader", "SetFlag", scriptFunction(&setFlag));
    registerFunction("ModLoader", "GetFlag", scriptFunction(&getFlag));
    registerFunction("ModLoader", "ClearFlag", scriptFunction(&clearFlag));
    registerFunction("ModLoader", "StorageSetInt", scriptFunction(&storageSetInt));
    registerFunction("ModLoader", "StorageSetFloat", scriptFunction(&storageSetFloat));
    registerFunction("ModLoader", "StorageGetInt", scriptFunction(&storageGetInt));
    registerFunction("ModLoader", "StorageGetFloat", scriptFunction(&storageGetFloat));
}
