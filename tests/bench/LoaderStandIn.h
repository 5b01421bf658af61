#pragma once
// A stand-in for the part of the loader whose source needs the Windows API (start-up and
// plug-in loading): the benchmarks link the real loader interface, per-frame hook and script
// bridge, and reach the built-in script functions through the real registry.
// This header names no loader type, so it can sit beside the VM model's own Squirrel headers.

#include <string_view>

namespace hxza::bench {

// A script function the loader's start-up registers: its native and its adapter.
struct BuiltinFunction {
    void* native = nullptr;
    void* adapter = nullptr;
};

// The built-in script function table.name, registered as the start-up does; null when there is
// no such function.
BuiltinFunction builtinFunction(std::string_view table, std::string_view name);

} // namespace hxza::bench
