#include "LoaderStandIn.h"

#include "core/ModLoaderImpl.h"

HXZAModLoaderImpl modLoader;

// The loader's start-up entry, reduced to the step the benchmarks need.
std::uint8_t initHook(void*, void*, void*, void*) {
    modLoader.registerBuiltinScriptFunctions();
    return 1;
}

// Everything the benchmarks register is the loader's own, as at start-up.
std::string HXZAModLoaderImpl::registrantFor(const void*) const {
    return "HXZAModLoader";
}

namespace hxza::bench {

BuiltinFunction builtinFunction(std::string_view table, std::string_view name) {
    if (modLoader.scriptFunctions().empty()) {
        initHook(nullptr, nullptr, nullptr, nullptr);
    }
    const auto entries = modLoader.scriptFunctions().find(std::string(table));
    if (entries == modLoader.scriptFunctions().end()) {
        return {};
    }
    for (const RegisteredFunction& entry : entries->second) {
        if (entry.name == name) {
            return {entry.function, reinterpret_cast<void*>(entry.adapter)};
        }
    }
    return {};
}

} // namespace hxza::bench
