#pragma once
// The plug-ins the loader started, as the crash report lists them and registration warnings name
// them: copied into fixed storage as each one loads, read at crash time without a lock.

#include "crash/TextBuffer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hxza::crash {

struct PluginEntry {
    std::uint64_t base = 0; // its module
    FixedText<128> name;
    FixedText<128> file;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    // Whether getInfo has told its name and version; until then it is known by its file only.
    std::atomic<bool> described{false};
};

class PluginList {
public:
    static constexpr std::size_t capacity = 256;

    // One writer at a time (plug-ins load on the start-up thread); names are cut to fit.
    // A plug-in is added by its module and file before any of its code runs, and described once
    // getInfo has answered.
    void add(std::uint64_t base, std::string_view file) noexcept {
        const std::size_t count = count_.load(std::memory_order_relaxed);
        if (count == capacity) {
            return;
        }
        PluginEntry& entry = entries_[count];
        entry.base = base;
        entry.file.assign(file);
        count_.store(count + 1, std::memory_order_release);
    }
    void describe(std::uint64_t base, std::string_view name, std::uint32_t major, std::uint32_t minor,
                  std::uint32_t patch) noexcept {
        PluginEntry* entry = find(base);
        if (entry == nullptr) {
            return;
        }
        entry->name.assign(name);
        entry->major = major;
        entry->minor = minor;
        entry->patch = patch;
        entry->described.store(true, std::memory_order_release);
    }
    void add(std::uint64_t base, std::string_view name, std::string_view file, std::uint32_t major,
             std::uint32_t minor, std::uint32_t patch) noexcept {
        add(base, file);
        describe(base, name, major, minor, patch);
    }

    std::size_t size() const noexcept { return count_.load(std::memory_order_acquire); }
    const PluginEntry& operator[](std::size_t index) const noexcept { return entries_[index]; }

    // The plug-in whose module starts at `base`, or null.
    const PluginEntry* find(std::uint64_t base) const noexcept {
        const std::size_t count = size();
        for (std::size_t i = 0; i < count; ++i) {
            if (entries_[i].base == base) {
                return &entries_[i];
            }
        }
        return nullptr;
    }
    PluginEntry* find(std::uint64_t base) noexcept {
        return const_cast<PluginEntry*>(static_cast<const PluginList&>(*this).find(base));
    }

private:
    std::array<PluginEntry, capacity> entries_{};
    std::atomic<std::size_t> count_{0};
};

} // namespace hxza::crash
