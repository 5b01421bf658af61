#pragma once
// The loader's settings in config.toml: every setting the loader reads, with its default, and the
// one way to read them. Readers look a setting up at the moment they need it; nothing is copied.

#include "core/Toml.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

// The values the loader object takes for the game speed and the frame-rate limit; it ignores any
// other, and the speed or limit stays as it was.
constexpr bool takenAsSpeedup(float x) {
    return x > 0.1f && x < 20.0f; // written so that NaN fails as well
}
constexpr bool takenAsFPSLimit(std::int32_t n) {
    return n >= 1;
}

// Parses `path`. A missing, unreadable or malformed file gives an empty table: every setting then
// takes its default.
toml::table parseFile(std::string_view path);

// The same, and a warning for each mistake in the file, for the log once it is set up: a syntax
// error (with its line and column), a table or key the loader does not read (with the setting it
// may have meant), a value of the wrong type or out of range for its setting. Each names the
// setting and the default used instead. A missing file is no mistake: the file is optional.
toml::table parseFile(std::string_view path, std::vector<std::string>& warnings);

// The warnings for mistakes in a parsed configuration (all but syntax errors).
std::vector<std::string> mistakes(const toml::table& config);

// The node of table.key, or null when the table is missing, is not a table, or lacks the key.
const toml::node* find(const toml::table& config, std::string_view table, std::string_view key);

// A value converted to T with toml++'s value-or-default rules; empty where the default is taken
// (a value of the wrong type, or out of range for T).
template <class T>
std::optional<T> convert(const toml::node& node) {
    // toml++ turns a float into an integer with a cast that is undefined behaviour when the
    // float lies outside the 64-bit range (FPSLimit = 1e40). No such value fits an integer
    // setting, so it takes the default here, as every other unfit value does.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        if (const auto* number = node.as_floating_point();
            number && !(number->get() >= -0x1p63 && number->get() < 0x1p63)) {
            return std::nullopt;
        }
    }
    return node.value<T>();
}

// A setting converted to its type: its default where it is absent or convert() gives nothing.
template <class T>
T read(const toml::table& config, const Setting<T>& setting) {
    const toml::node* node = find(config, setting.table, setting.key);
    return node ? convert<T>(*node).value_or(setting.fallback) : setting.fallback;
}

// Patches.SteamDeckFix; without the key it is on exactly when the Windows user is "steamuser".
bool steamDeckFix(const toml::table& config, std::string_view userName);

// An array setting, or null when the entry is missing or not an array.
const toml::array* readArray(const toml::table& config, std::string_view table, std::string_view key);

} // namespace hxza::config
