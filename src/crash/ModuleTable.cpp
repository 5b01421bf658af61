#include "crash/ModuleTable.h"

namespace hxza::crash {

void ModuleTable::add(std::string_view name, std::uint64_t base, std::uint64_t size, ModuleRole role) noexcept {
    name = name.substr(0, Module::nameCapacity);
    const std::size_t count = count_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i) {
        Module& known = modules_[i];
        if (known.base == base && known.size == size && known.name.view() == name) {
            if (role != ModuleRole::Other) {
                known.role.store(role, std::memory_order_relaxed);
            }
            return;
        }
    }
    if (count == capacity) {
        return;
    }
    Module& module = modules_[count];
    module.base = base;
    module.size = size;
    module.role.store(role, std::memory_order_relaxed);
    module.name.assign(name);
    count_.store(count + 1, std::memory_order_release);
}

const Module* ModuleTable::find(std::uint64_t address) const noexcept {
    for (std::size_t i = count_.load(std::memory_order_acquire); i-- > 0;) {
        if (modules_[i].contains(address)) {
            return &modules_[i];
        }
    }
    return nullptr;
}

} // namespace hxza::crash
