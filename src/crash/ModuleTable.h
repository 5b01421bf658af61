#pragma once
// The modules of the process (the game, the loader, plug-ins, system libraries) with their address
// ranges, so that the crash report can name any code address as module+offset. The table is
// filled during normal running (at start-up, and as libraries are loaded and unloaded) and read at
// crash time without a lock: asking Windows then would take the loader lock, which the crashed
// thread may hold.

#include "crash/TextBuffer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hxza::crash {

enum class ModuleRole : std::uint8_t { Other, Game, Loader, Plugin };

struct Module {
    static constexpr std::size_t nameCapacity = 96;

    std::uint64_t base = 0;
    std::uint64_t size = 0;
    std::atomic<ModuleRole> role{ModuleRole::Other};
    // False once the library is unloaded: its place in the table may then serve another.
    std::atomic<bool> loaded{false};
    FixedText<nameCapacity> name; // the file name, cut to fit

    bool contains(std::uint64_t address) const { return address >= base && address - base < size; }
};

class ModuleTable {
public:
    static constexpr std::size_t capacity = 512;

    // Adds a module, or gives one already listed with the same range and name its role (Other
    // never replaces a role). Writers come one at a time. A full table puts the module in the
    // place of one unloaded since, and ignores it when there is none.
    void add(std::string_view name, std::uint64_t base, std::uint64_t size, ModuleRole role) noexcept;

    // The module at `base` was unloaded.
    void remove(std::uint64_t base) noexcept;

    // Gives the loaded module at `base` its role.
    void setRole(std::uint64_t base, ModuleRole role) noexcept;

    // The loaded module holding `address`, or null. Of two that hold it (a module unloaded
    // without notice, and one loaded in its range later), the later one while the table has room.
    const Module* find(std::uint64_t address) const noexcept;

    // Places used; some may hold modules unloaded since (Module::loaded).
    std::size_t size() const noexcept { return count_.load(std::memory_order_acquire); }
    const Module& operator[](std::size_t index) const noexcept { return modules_[index]; }

private:
    std::array<Module, capacity> modules_{};
    std::atomic<std::size_t> count_{0};
};

} // namespace hxza::crash
