// The loader's own script functions: Debug.Log, the Zorblet scan functions and the ModLoader
// flag and storage functions. Each is a plain native plus an adapter built from argument readers
// and a result pusher; none raises a script error.

#include "core/Guard.h"
#include "core/ModLoaderImpl.h"
#include "host/layout/Scans.h"
#include "scripting/StoreAccess.h"

#include <HXZAModLoader/HostAccessors.h>
#include <HXZAModLoader/Squirrel.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>

namespace {

// ---- Argument readers: fill one native parameter from the stack, return the slots used. ----

template <class T>
struct Argument;

template <>
struct Argument<HSQUIRRELVM> {
    HSQUIRRELVM value = nullptr;
    SQInteger read(HSQUIRRELVM vm, SQInteger) {
        value = vm;
        return 0;
    }
    HSQUIRRELVM get() const { return value; }
};

// Text: the argument's string form as the VM makes it. The characters are copied, so they stay
// valid until the native returns; an argument the VM cannot convert reads as "".
template <>
struct Argument<const char*> {
    std::string value;
    SQInteger read(HSQUIRRELVM vm, SQInteger index) {
        if (SQ_SUCCEEDED(sq_tostring(vm, index))) {
            const SQChar* characters = nullptr;
            if (SQ_SUCCEEDED(sq_getstring(vm, -1, &characters)) && characters) {
                value = characters;
            }
            sq_pop(vm, 1);
        }
        return 1;
    }
    const char* get() const { return value.c_str(); }
};

// Integers: an argument that is not a number reads as 0. 32-bit parameters take the low 32 bits.
template <class Integer>
    requires std::is_integral_v<Integer>
struct Argument<Integer> {
    SQInteger value = 0;
    SQInteger read(HSQUIRRELVM vm, SQInteger index) {
        sq_getinteger(vm, index, &value);
        return 1;
    }
    Integer get() const { return static_cast<Integer>(value); }
};

template <>
struct Argument<float> {
    SQFloat value = 0.0f;
    SQInteger read(HSQUIRRELVM vm, SQInteger index) {
        sq_getfloat(vm, index, &value);
        return 1;
    }
    float get() const { return value; }
};

// ---- Result pushers. ----

void pushResult(HSQUIRRELVM vm, bool result) {
    sq_pushbool(vm, result ? 1 : 0);
}
void pushResult(HSQUIRRELVM vm, std::int32_t result) {
    sq_pushinteger(vm, result); // sign-extended
}
void pushResult(HSQUIRRELVM vm, std::int64_t result) {
    sq_pushinteger(vm, result);
}
void pushResult(HSQUIRRELVM vm, float result) {
    sq_pushfloat(vm, result);
}

// The adapter of every native of type Result(Params...): the native comes from the closure's
// user data at stack index -1, script arguments from index 2 on. The VM calls it from the host:
// a failure (out of memory, or code the native calls, such as a plug-in's print function) is
// logged, and the script gets no result instead of an error.
template <class Result, class... Params>
SQInteger adapter(HSQUIRRELVM vm) {
    SQInteger results = 0;
    hxza::guarded("A script function", [&] {
        SQUserPointer userData = nullptr;
        sq_getuserdata(vm, -1, &userData, nullptr);
        Result (*native)(Params...) = nullptr;
        std::memcpy(&native, userData, sizeof(native));

        std::tuple<Argument<Params>...> arguments;
        SQInteger index = 2;
        std::apply([&](auto&... argument) { ((index += argument.read(vm, index)), ...); }, arguments);
        if constexpr (std::is_void_v<Result>) {
            std::apply([&](const auto&... argument) { native(argument.get()...); }, arguments);
        } else {
            pushResult(vm, std::apply([&](const auto&... argument) { return native(argument.get()...); }, arguments));
            results = 1;
        }
    });
    return results;
}

template <class Result, class... Params>
ScriptFunction scriptFunction(Result (*native)(Params...)) {
    return ScriptFunction{reinterpret_cast<void*>(native), &adapter<Result, Params...>};
}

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
