/*
 * Keeps a fixed table of module ranges that one writer fills while the game runs and a crash-time
 * reader searches without a lock. add reuses an entry with the same range and name, else appends,
 * else takes the first unloaded place. remove and setRole only change the flags of entries with a
 * matching base. find scans from the newest entry back, so a later module covering an address
 * wins. Each new entry is published in order: its fields, then its loaded flag, then count_, each
 * with release stores.
 */
#include "crash/ModuleTable.h"

namespace hxza::crash {

void ModuleTable::add(std::string_view name, std::uint64_t base, std::uint64_t size, ModuleRole role) noexcept {
    // Cut before comparing, so that a repeated add of a long name matches the stored name, which
    // was cut to the same length.
    name = name.substr(0, Module::nameCapacity);
    const std::size_t count = count_.load(std::memory_order_relaxed);
    Module* unloaded = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        Module& known = modules_[i];
        if (!known.loaded.load(std::memory_order_relaxed)) {
            // Only the first unloaded place is remembered, and it is used only once the end of the
            // table is full.
            unloaded = unloaded ? unloaded : &known;
            continue;
        }
        if (known.base == base && known.size == size && known.name.view() == name) {
            // An add with role Other keeps a role that was set earlier, such as Game or Plugin.
            if (role != ModuleRole::Other) {
                known.role.store(role, std::memory_order_relaxed);
            }
            return;
        }
    }
    // A new place while there is one, so that later modules keep coming later.
    Module* module = count < capacity ? &modules_[count] : unloaded;
    if (!module) {
        return;
    }
    module->base = base;
    module->size = size;
    module->role.store(role, std::memory_order_relaxed);
    module->name.assign(name);
    // A reader at crash time sees the fields written before it sees the module loaded.
    module->loaded.store(true, std::memory_order_release);
    // count_ grows only when the new module took the place at the end; a reused place is already
    // counted.
    if (module == &modules_[count]) {
        count_.store(count + 1, std::memory_order_release);
    }
}

void ModuleTable::remove(std::uint64_t base) noexcept {
    const std::size_t count = count_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i) {
        // Every entry at that base is marked, including one already unloaded; entries are never
        // taken out, so indices stay stable.
        if (modules_[i].base == base) {
            modules_[i].loaded.store(false, std::memory_order_release);
        }
    }
}

void ModuleTable::setRole(std::uint64_t base, ModuleRole role) noexcept {
    const std::size_t count = count_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i) {
        if (modules_[i].base == base && modules_[i].loaded.load(std::memory_order_relaxed)) {
            modules_[i].role.store(role, std::memory_order_relaxed);
        }
    }
}

const Module* ModuleTable::find(std::uint64_t address) const noexcept {
    // Walks from the newest place down: if entries 3 and 7 both hold the address, entry 7 is
    // returned.
    for (std::size_t i = count_.load(std::memory_order_acquire); i-- > 0;) {
        if (modules_[i].loaded.load(std::memory_order_acquire) && modules_[i].contains(address)) {
            return &modules_[i];
        }
    }
    return nullptr;
}

} // namespace hxza::crash
