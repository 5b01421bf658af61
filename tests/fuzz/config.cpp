// Fuzz target: config.toml. The text is parsed as the loader parses the file (a parse error means
// an empty configuration), then every setting is read the way its reader does: the scalar settings
// with their defaults, SteamDeckFix for both defaults, and each element of the two archive lists.
// Each scalar must come out as the conversion table of the settings says, for whatever the file
// holds under its key.

#include "FuzzSupport.h"

#include "core/Config.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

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

// toml++ 3.3 cannot tell whether some non-ASCII code points are white space: for those its
// generated lookup reaches a branch marked unreachable, which is undefined behaviour wherever the
// parser asks (a key or a stray character at the start of a line, text after a value). Among them
// are U+00A1 to U+0499 (accented Latin letters such as "é"), U+2C6E to U+3067 (CJK punctuation
// such as "、") and U+FB36 to U+FEFE. The loader's release build happens to report a parse error
// there today; until toml++ is replaced by a release that returns false for them, the fuzzer
// skips inputs that hold one (corpus/config/non-ascii-at-line-start.toml is such an input) and
// looks for other defects.
bool tomlCannotClassify(char32_t c) {
    if (c <= 0xA0 || c > 0xFEFF || c == 0x3000 || c == 0xFEFF) {
        return false;
    }
    const std::uint64_t chunk = (c - 0xA0) / 0x3FA;
    return ((1ull << chunk) & 0x7FFFFFFFFFFFF75Eull) == 0 && chunk != 5 && chunk != 7;
}

// Decodes every well-formed UTF-8 sequence; where toml++ stops at malformed text, this reads on,
// which at worst skips an input that toml++ would have handled.
bool holdsUnclassifiable(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t lead = data[i];
        const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 1;
        if (length == 1 || i + length > size) {
            ++i;
            continue;
        }
        char32_t c = lead & (0x7F >> length);
        bool wellFormed = true;
        for (std::size_t k = 1; k < length; ++k) {
            wellFormed = wellFormed && (data[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (data[i + k] & 0x3F);
        }
        if (!wellFormed) {
            ++i;
            continue;
        }
        if (tomlCannotClassify(c)) {
            return true;
        }
        i += length;
    }
    return false;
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

template <class T>
void checkSetting(const toml::table& config, const hxza::config::Setting<T>& setting) {
    const T value = hxza::config::read(config, setting);
    const toml::node* node = hxza::config::find(config, setting.table, setting.key);
    HXZA_FUZZ_CHECK(same(value, expectedValue(node, setting.fallback)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (holdsUnclassifiable(data, size)) {
        return -1; // not kept in the corpus
    }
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
    checkSetting(config, settings::enableConsole);
    checkSetting(config, settings::logLevel);
    checkSetting(config, settings::disableVSync);
    checkSetting(config, settings::fpsLimit);
    checkSetting(config, settings::speedup);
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
