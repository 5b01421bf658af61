#include "LoaderStandIn.h"

#include "core/ModLoaderImpl.h"

#include <string>
#include <vector>

HXZAModLoaderImpl modLoader;

namespace {

struct Registration {
    std::string table;
    std::string name;
    ScriptFunction function;
};

std::vector<Registration>& registrations() {
    static std::vector<Registration> all;
    return all;
}

} // namespace

// The loader's start-up entry, reduced to the step the benchmarks need.
std::uint8_t initHook(void*, void*, void*, void*) {
    modLoader.registerBuiltinScriptFunctions();
    return 1;
}

namespace hxza::bench {

BuiltinFunction builtinFunction(std::string_view table, std::string_view name) {
    if (registrations().empty()) {
        initHook(nullptr, nullptr, nullptr, nullptr);
    }
    for (const Registration& registration : registrations()) {
        if (registration.table == table && registration.name == name) {
            return {registration.function.function, reinterpret_cast<void*>(registration.function.adapter)};
        }
    }
    return {};
}

} // namespace hxza::bench

void HXZAModLoaderImpl::registerFunction(const std::string& table, const std::string& name, ScriptFunction function) {
    registrations().push_back({table, name, function});
}

void HXZAModLoaderImpl::registerFunction(const std::string& table, const std::string& name, void* function,
                                         SQFUNCTION adapter) {
    registerFunction(table, name, ScriptFunction{function, adapter});
}

void HXZAModLoaderImpl::registerSection(std::string, SectionReader, SectionWriter) {}

// A store per name, created all zero on first use; names here are short, so none is cut.
CustomFlags* HXZAModLoaderImpl::getCustomFlags(std::string& name) {
    return &flagStores.try_emplace(name).first->second;
}

CustomWork* HXZAModLoaderImpl::getCustomWork(std::string& name) {
    return &workStores.try_emplace(name).first->second;
}

void HXZAModLoaderImpl::setSpeedup(float x) {
    speedup = x;
}

std::int32_t HXZAModLoaderImpl::getFPSLimit() {
    return fpsLimit;
}

void HXZAModLoaderImpl::setFPSLimit(std::int32_t n) {
    fpsLimit = n;
}
