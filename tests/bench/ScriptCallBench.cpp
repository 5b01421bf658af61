// A built-in script function called from the VM model through its adapter: the model's call
// enters the loader's adapter, which reads its arguments and pushes its result with the loader's
// Squirrel exports, forwarded to the model through the fake image. The baseline calls the same
// native directly. Reported, no target: the model's call machinery is not the host's.

#include "FakeImage.h"
#include "LoaderStandIn.h"

#include "SquirrelApi.h"
#include "SquirrelModel.h"
#include "SquirrelRoutines.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

namespace sq = refhost::sq;

constexpr const char* storeName = "quest";
constexpr std::uint32_t bit = 77;

void ScriptGetFlag(benchmark::State& state) {
    const hxza::bench::BuiltinFunction getFlag = hxza::bench::builtinFunction("ModLoader", "GetFlag");
    if (getFlag.adapter == nullptr) {
        state.SkipWithError("ModLoader.GetFlag is not registered");
        return;
    }
    auto& image = hxza::bench::FakeImage::instance();
    for (const sq::Routine& routine : sq::kSquirrelRoutines) {
        image.plantJump(routine.offset, routine.function);
    }

    sq::VM* v = sq::openVM();
    // The closure as the loader installs it: the native in an 8-byte user data free variable.
    void* block = refhost_sq_newuserdata(v, sizeof(getFlag.native));
    std::memcpy(block, &getFlag.native, sizeof(getFlag.native));
    refhost_sq_newclosure(v, reinterpret_cast<sq::SQFUNCTION>(getFlag.adapter), 1);
    // The store name as a script constant: one string object, pushed by reference on every call.
    sq::HSQOBJECT name;
    refhost_sq_pushstring(v, storeName, -1);
    refhost_sq_getstackobj(v, -1, &name);
    refhost_sq_addref(v, &name);
    refhost_sq_pop(v, 1);

    for (auto _ : state) {
        refhost_sq_pushroottable(v);
        refhost_sq_pushobject(v, name);
        refhost_sq_pushinteger(v, bit);
        if (refhost_sq_call(v, 3, sq::SQTrue, sq::SQFalse) != sq::SQ_OK) {
            state.SkipWithError("the call failed");
            break;
        }
        sq::SQBool result = 0;
        refhost_sq_getbool(v, -1, &result);
        benchmark::DoNotOptimize(result);
        refhost_sq_pop(v, 1);
    }
    refhost_sq_release(v, &name);
    refhost_sq_pop(v, 1);
    sq::closeVM(v);
}
BENCHMARK(ScriptGetFlag);

void ScriptGetFlag_baseline(benchmark::State& state) {
    const auto native = reinterpret_cast<bool (*)(const char*, std::uint32_t)>(
        hxza::bench::builtinFunction("ModLoader", "GetFlag").native);
    if (native == nullptr) {
        state.SkipWithError("ModLoader.GetFlag is not registered");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(native(storeName, bit));
    }
}
BENCHMARK(ScriptGetFlag_baseline);

} // namespace
