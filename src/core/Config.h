#pragma once
// The loader's settings in config.toml: every setting the loader reads, with its default, and the
// one way to read them. Readers look a setting up at the moment they need it; nothing is copied.

#include "core/Toml.h"

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace hxza::config {

inline constexpr std::string_view fileName = "config.toml";

template <class T>
struct Setting {
    std::string_view table;
    std::string_view key;
    T fallback;
};

inline constexpr Setting<bool> enableConsole{"ModLoader", "enableConsole", false};
inline constexpr Setting<std::int64_t> logLevel{"ModLoader", "logLevel", 2};
inline constexpr Setting<bool> crashReport{"ModLoader", "crashReport", true};
inline constexpr Setting<bool> disableVSync{"Patches", "DisableVSync", false};
inline constexpr Setting<std::int32_t> fpsLimit{"Patches", "FPSLimit", 60};
inline constexpr Setting<float> speedup{"Patches", "Speedup", 1.0f};
// Its default depends on who runs the game; see steamDeckFix() below.
inline constexpr std::string_view steamDeckFixTable = "Patches";
inline constexpr std::string_view steamDeckFixKey = "SteamDeckFix";
inline constexpr std::string_view packedArchivesTable = "Archive";
inline constexpr std::string_view packedArchivesKey = "packed";
inline constexpr std::string_view folderArchivesTable = "Archive";
inline constexpr std::string_view folderArchivesKey = "folder";

// Parses `path`. A missing, unreadable or malformed file gives an empty table, silently: every
// setting then takes its default.
toml::table parseFile(std::string_view path);

// The node of table.key, or null when the table is missing, is not a table, or lacks the key.
const toml::node* find(const toml::table& config, std::string_view table, std::string_view key);

// A setting converted to its type with toml++'s value-or-default rules: a value of the wrong
// type, or out of range for it, gives the default.
template <class T>
T read(const toml::table& config, const Setting<T>& setting) {
    const toml::node* node = find(config, setting.table, setting.key);
    if (!node) {
        return setting.fallback;
    }
    // toml++ turns a float into an integer with a cast that is undefined behaviour when the
    // float lies outside the 64-bit range (FPSLimit = 1e40). No such value fits an integer
    // setting, so it takes the default here, as every other unfit value does.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        if (const auto* number = node->as_floating_point();
            number && !(number->get() >= -0x1p63 && number->get() < 0x1p63)) {
            return setting.fallback;
        }
    }
    return node->value_or(setting.fallback);
}

// Patches.SteamDeckFix; without the key it is on exactly when the Windows user is "steamuser".
bool steamDeckFix(const toml::table& config, std::string_view userName);

// An array setting, or null when the entry is missing or not an array.
const toml::array* readArray(const toml::table& config, std::string_view table, std::string_view key);

} // namespace hxza::config
