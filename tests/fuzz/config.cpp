// Fuzz target: config.toml. The text is parsed as the loader parses the file (a parse error means
// an empty configuration), then every setting is read the way its reader does: the scalar settings
// with their defaults, SteamDeckFix for both defaults, and each element of the two archive lists.
// Each scalar must come out as the conversion table of the settings says, for whatever the file
// holds under its key, and a value that falls back to the default must be among the warnings.

#include "FuzzSupport.h"

#include "core/Config.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

// Reads every element of an archive list as the archive list builder does: strings are used,
// anything else is skipped.
std::size_t touchArchives(const toml::table& config, std::string_view table, std::string_view key) {
    std::size_t characters = 0;
    if (const toml::array* names = hxza::config::readArray(config, table, key)) {
        for (std::size_t i = 0; i < names->size(); ++i) {
            if (const auto* name = (*names)[i].as_string()) {
                characters += name->get().size();
            }
        }
    }
    return characters;
}

// A setting's value as the configuration's conversion table gives it, worked out without toml++'s
// conversions: `node` is the setting's entry (null when absent).
template <class T>
T expectedValue(const toml::node* node, T fallback) {
    if (node == nullptr) {
        return fallback;
    }
    if (const auto* flag = node->as_boolean()) {
        if constexpr (std::is_same_v<T, float>) {
            return fallback;
        } else {
            return static_cast<T>(flag->get());
        }
    }
    if (const auto* integer = node->as_integer()) {
        const std::int64_t v = integer->get();
        if constexpr (std::is_same_v<T, bool>) {
            return v != 0;
        } else if constexpr (std::is_same_v<T, float>) {
            return v >= -16777216 && v <= 16777216 ? static_cast<float>(v) : fallback;
        } else {
            return v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max() ? static_cast<T>(v) : fallback;
        }
    }
    if (const auto* floating = node->as_floating_point()) {
        const double v = floating->get();
        if constexpr (std::is_same_v<T, bool>) {
            return fallback;
        } else if constexpr (std::is_same_v<T, float>) {
            if (!std::isfinite(v)) {
                return static_cast<float>(v);
            }
            return std::fabs(v) <= 3.4028234663852886e38 ? static_cast<float>(v) : fallback;
        } else {
            // The bounds as doubles: -2^63 is exact, and no double lies between 2^63 - 1 and 2^63.
            const bool fits = v >= static_cast<double>(std::numeric_limits<T>::min()) &&
                              (sizeof(T) == 8 ? v < 0x1p63 : v <= static_cast<double>(std::numeric_limits<T>::max()));
            return std::isfinite(v) && std::trunc(v) == v && fits ? static_cast<T>(v) : fallback;
        }
    }
    return fallback; // strings, dates, times, tables, arrays
}

template <class T>
bool same(T a, T b) {
    if constexpr (std::is_same_v<T, float>) {
        return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(float)) == 0;
    } else {
        return a == b;
    }
}

// Whether one of the warnings names the setting as the value's owner ("<table>.<key> = ...").
bool warned(const std::vector<std::string>& warnings, std::string_view table, std::string_view key) {
    const std::string owner = "config.toml: " + std::string(table) + "." + std::string(key) + " = ";
    for (const std::string& warning : warnings) {
        if (warning.rfind(owner, 0) == 0) {
            return true;
        }
    }
    return false;
}

// A present value that converts to the default by falling back is always warned about.
template <class T>
void checkSetting(const toml::table& config, const std::vector<std::string>& warnings,
                  const hxza::config::Setting<T>& setting) {
    const T value = hxza::config::read(config, setting);
    const toml::node* node = hxza::config::find(config, setting.table, setting.key);
    HXZA_FUZZ_CHECK(same(value, expectedValue(node, setting.fallback)));
    if (node != nullptr && !hxza::config::convert<T>(*node)) {
        HXZA_FUZZ_CHECK(warned(warnings, setting.table, setting.key));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    toml::table config;
    bool parsed = true;
    try {
        config = toml::parse(std::string_view(reinterpret_cast<const char*>(data), size), std::string_view{"config.toml"});
    } catch (const toml::parse_error&) {
        config = {};
        parsed = false;
    }
    namespace settings = hxza::config;
    HXZA_FUZZ_CHECK(parsed || config.empty());
    const std::vector<std::string> warnings = settings::mistakes(config);
    for (const std::string& warning : warnings) {
        HXZA_FUZZ_CHECK(warning.rfind("config.toml: ", 0) == 0);
    }
    checkSetting(config, warnings, settings::enableConsole);
    checkSetting(config, warnings, settings::logLevel);
    checkSetting(config, warnings, settings::disableVSync);
    checkSetting(config, warnings, settings::fpsLimit);
    checkSetting(config, warnings, settings::speedup);
    const bool deckForSteamUser = settings::steamDeckFix(config, "steamuser");
    const bool deckForOthers = settings::steamDeckFix(config, "player");
    const toml::node* deck = settings::find(config, settings::steamDeckFixTable, settings::steamDeckFixKey);
    HXZA_FUZZ_CHECK(deckForSteamUser == expectedValue(deck, true));
    HXZA_FUZZ_CHECK(deckForOthers == expectedValue(deck, false));
    const std::size_t characters = touchArchives(config, settings::packedArchivesTable, settings::packedArchivesKey) +
                                   touchArchives(config, settings::folderArchivesTable, settings::folderArchivesKey);
    volatile std::size_t sink = characters; // keeps the archive reads from being optimised away
    (void)sink;
    return 0;
}
