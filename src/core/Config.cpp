/*
 * Checks a parsed config.toml against a fixed list of the settings the loader reads and turns each
 * mistake into a warning that starts with the file name. parseFile reads the file with toml++ and,
 * on success, hands the table to mistakes(), which walks it with the Mistakes class. Each known
 * entry is tested by the Check closure that scalar() or archiveList() built for it. Unknown names
 * get a suggestion from meant() or meantTable(). The checks call the same convert<T> that read()
 * uses, so a value is warned about when read() replaces it with its fallback.
 */
#include "core/Config.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <system_error>

namespace hxza::config {
namespace {

// Shown in warnings in place of a value, because the real default depends on the user name (see
// steamDeckFix below).
constexpr std::string_view steamDeckFixDefault = "(on only for the Windows user \"steamuser\")";
constexpr std::string_view noArchivesDefault = "(none)";

// Declared ahead so that shown() can print floats the way defaults are printed.
template <class T>
std::string defaultText(T value);

// A value as the file spells it, for a warning: numbers in their shortest form, text quoted.
std::string shown(const toml::node& node) {
    // Floats come first so they keep a trailing ".0", e.g. FPSLimit = 60.0 is shown as 60.0 rather
    // than 60.
    if (const auto* number = node.as_floating_point()) {
        return defaultText(number->get());
    }
    if (const auto* number = node.as_integer()) {
        return fmt::format("{}", number->get());
    }
    std::ostringstream text;
    text << toml::toml_formatter(node, toml::format_flags::none);
    std::string spelt = text.str();
    // Arrays and tables can be long: enough of them to find them in the file.
    constexpr std::size_t longest = 60;
    // A 100-character array keeps its first 57 characters plus "...", 60 in all.
    if (spelt.size() > longest) {
        spelt = spelt.substr(0, longest - 3) + "...";
    }
    return spelt;
}

std::string_view kindOf(const toml::node& node) {
    switch (node.type()) {
    case toml::node_type::string:         return "text";
    case toml::node_type::integer:        return "a whole number";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean:        return "a boolean (true or false)";
    case toml::node_type::date:           return "a date";
    case toml::node_type::time:           return "a time";
    case toml::node_type::date_time:      return "a date and time";
    case toml::node_type::table:          return "a table";
    case toml::node_type::array:          return "an array";
    case toml::node_type::none:           break;
    }
    // Reached for node_type::none and for any value outside the listed enumerators.
    return "a value";
}

// Also the text of the values in warnings: numbers in their shortest form that reads back the same.
template <class T>
std::string defaultText(T value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<T>) {
        std::string text = fmt::format("{}", value);
        // fmt prints 2.0f as "2", which gains ".0"; "1e+40", "inf" and "nan" contain e or n and
        // stay as they are.
        return text.find_first_of(".en") == std::string::npos ? text + ".0" : text;
    } else {
        return fmt::format("{}", value);
    }
}

// What is wrong with a present value of one setting, or nothing.
using Check = std::function<std::optional<std::string>(const toml::node&)>;

// One setting's place in the file, its default as warning text, and the test of a present value.
struct KnownSetting {
    std::string_view table;
    std::string_view key;
    std::string defaultText;
    Check check;

    // For example "Patches.FPSLimit".
    std::string name() const { return fmt::format("{}.{}", table, key); }
};

// Why toml++ gives the default for a value that convert<T> refuses: its type, or its range.
template <class T>
std::string refusal(const toml::node& node) {
    if constexpr (std::is_same_v<T, bool>) {
        return fmt::format("is {}, not true or false", kindOf(node));
    } else if constexpr (std::is_integral_v<T>) {
        // The fraction test comes first, so FPSLimit = 2.5, NaN or infinity reads "is not a whole
        // number" rather than out of range.
        if (const auto* number = node.as_floating_point();
            number && !(std::isfinite(number->get()) && std::trunc(number->get()) == number->get())) {
            return "is not a whole number";
        }
        if (!node.is_number()) {
            return fmt::format("is {}, not a whole number", kindOf(node));
        }
        // Only numbers that convert<T> refused without a fraction reach this line, so the cause is
        // the range of T, e.g. -2147483648 to 2147483647 for std::int32_t.
        return fmt::format("is out of range ({} to {})", std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    } else {
        if (!node.is_number()) {
            return fmt::format("is {}, not a number", kindOf(node));
        }
        // An integer given to a float setting gets here only when convert<float> refused it, so
        // the message gives the integer limit.
        if (node.is_integer()) {
            return "is out of range (a whole number is taken from -16777216 to 16777216, where a 32-bit float "
                   "holds it exactly)";
        }
        return "is out of range (at most 3.4028234663852886e38 either side of 0)";
    }
}

// A scalar setting; `taken` is what its reader then accepts of a converted value (`ignored` says
// what becomes of the rest).
template <class T>
KnownSetting scalar(const Setting<T>& setting, bool (*taken)(T) = nullptr, std::string_view ignored = {}) {
    // The closure copies `taken` and `ignored`; `ignored` must point to text that outlives the
    // list, as the string literals below do.
    return {setting.table, setting.key, defaultText(setting.fallback),
            [=](const toml::node& node) -> std::optional<std::string> {
                const std::optional<T> value = convert<T>(node);
                if (!value) {
                    return refusal<T>(node);
                }
                // The value has the right type but its reader ignores it: FPSLimit = 0 converts,
                // fails takenAsFPSLimit, and the warning says the default 60 is used.
                if (taken != nullptr && !taken(*value)) {
                    return std::string(ignored);
                }
                return std::nullopt;
            }};
}

KnownSetting archiveList(std::string_view table, std::string_view key) {
    // Only the kind of the whole node is tested here; the entries are tested when the list is
    // read.
    return {table, key, std::string(noArchivesDefault), [](const toml::node& node) -> std::optional<std::string> {
                if (node.is_array()) {
                    return std::nullopt; // entries that are not text are reported when the list is built
                }
                return fmt::format("is {}, not an array of names", kindOf(node));
            }};
}

// Every setting the loader reads, in the order the documentation lists them.
const std::vector<KnownSetting>& knownSettings() {
    // Built once, on the first call. The pointers that meant() and known() return point into it
    // and stay valid. Its order also breaks ties in meant().
    static const std::vector<KnownSetting> settings = {
        scalar(enableConsole),
        scalar(logLevel),
        scalar(crashReport),
        scalar(disableVSync),
        scalar<std::int32_t>(fpsLimit, [](std::int32_t n) { return takenAsFPSLimit(n); },
                             "is below 1, which the frame-rate limit does not take"),
        scalar<float>(speedup, [](float x) { return takenAsSpeedup(x); },
                      "is not between 0.1 and 20 (both excluded), which the game speed takes"),
        {steamDeckFixTable, steamDeckFixKey, std::string(steamDeckFixDefault),
         [](const toml::node& node) -> std::optional<std::string> {
             // The refusal reads like any boolean's, but the default given is the description
             // above.
             return convert<bool>(node) ? std::nullopt : std::optional(refusal<bool>(node));
         }},
        archiveList(packedArchivesTable, packedArchivesKey),
        archiveList(folderArchivesTable, folderArchivesKey),
    };
    return settings;
}

std::string lowered(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Edits (insertions, deletions, replacements) that turn one text into the other.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // Levenshtein distance with one row: row[j] is the distance from the first i characters of a
    // to the first j of b.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's row[j-1] before it is overwritten; row[j] before its update
        // becomes the next diagonal.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    // For example "patches.fpslimt" against "patches.fpslimit" gives 1, one insertion.
    return row[b.size()];
}

// The setting a name in the file most likely meant: the same name in another case, the same key
// in another table, or a name at most two typing mistakes away.
const KnownSetting* meant(std::string_view table, std::string_view key) {
    // A top-level entry is compared by its key alone.
    const std::string name = lowered(table.empty() ? std::string(key) : fmt::format("{}.{}", table, key));
    const KnownSetting* best = nullptr;
    // Only distances 0 to 2 are accepted. The test below is strict, so among equal distances the
    // earliest setting in the list wins.
    std::size_t bestDistance = 3;
    for (const KnownSetting& setting : knownSettings()) {
        const std::size_t distance =
            lowered(setting.key) == lowered(key) ? 0 : editDistance(name, lowered(setting.name()));
        if (distance < bestDistance) {
            best = &setting;
            bestDistance = distance;
        }
    }
    return best;
}

// The table a table name in the file most likely meant: the same name in another case.
std::optional<std::string_view> meantTable(std::string_view table) {
    for (const KnownSetting& setting : knownSettings()) {
        // For example [patches] gives "Patches"; the first setting with a match decides.
        if (lowered(setting.table) == lowered(table)) {
            return setting.table;
        }
    }
    return std::nullopt;
}

const KnownSetting* known(std::string_view table, std::string_view key) {
    for (const KnownSetting& setting : knownSettings()) {
        // The match is exact and case-sensitive, so [patches] goes to the unknown-table branch,
        // not to the checks.
        if (setting.table == table && setting.key == key) {
            return &setting;
        }
    }
    return nullptr;
}

bool isKnownTable(std::string_view table) {
    return std::any_of(knownSettings().begin(), knownSettings().end(),
                       [&](const KnownSetting& setting) { return setting.table == table; });
}

// Keeps a reference to the table, which must outlive it. all() moves the warnings out, so each
// object is used once.
class Mistakes {
public:
    explicit Mistakes(const toml::table& config) : config_(config) {}

    std::vector<std::string> all() {
        for (const auto& [key, node] : config_) {
            const std::string_view name = key.str();
            const toml::table* table = node.as_table();
            // A known table name with a plain value, e.g. Patches = 5, goes to notATable.
            if (isKnownTable(name)) {
                if (table != nullptr) {
                    checkTable(name, *table);
                } else {
                    notATable(name, node);
                }
            } else if (table == nullptr) {
                // A top-level scalar such as FPSLimit = 30, which belongs inside a table.
                unknown({}, name);
            } else if (table->empty()) {
                const std::optional<std::string_view> guess = meantTable(name);
                warn(guess ? fmt::format("unknown table [{}], ignored (did you mean [{}]?).", name, *guess)
                           : fmt::format("unknown table [{}], ignored.", name));
            } else {
                for (const auto& [innerKey, inner] : *table) {
                    unknown(name, innerKey.str());
                }
            }
        }
        // Moved out: a second call would give no warnings.
        return std::move(warnings_);
    }

private:
    void checkTable(std::string_view table, const toml::table& entries) {
        for (const auto& [key, node] : entries) {
            const KnownSetting* setting = known(table, key.str());
            if (setting == nullptr) {
                unknown(table, key.str());
            } else if (const std::optional<std::string> problem = setting->check(node)) {
                // For example "Patches.FPSLimit = 0 is below 1, which the frame-rate limit does
                // not take: the default 60 is used."
                warn(fmt::format("{} = {} {}: the default {} is used.", setting->name(), shown(node), *problem,
                                 setting->defaultText));
            }
        }
    }

    void notATable(std::string_view table, const toml::node& node) {
        std::string defaults;
        for (const KnownSetting& setting : knownSettings()) {
            if (setting.table == table) {
                // For Archive = 3 this gives "packed (none), folder (none)".
                defaults += fmt::format("{}{} {}", defaults.empty() ? "" : ", ", setting.key, setting.defaultText);
            }
        }
        warn(fmt::format("{} = {} is {}, not a table ([{}]): its settings take their defaults: {}.", table, shown(node),
                         kindOf(node), table, defaults));
    }

    // `table` is empty for an entry at the top of the file.
    void unknown(std::string_view table, std::string_view key) {
        const std::string name = table.empty() ? std::string(key) : fmt::format("{}.{}", table, key);
        const KnownSetting* guess = meant(table, key);
        if (guess == nullptr) {
            warn(fmt::format("unknown setting {}, ignored.", name));
        } else if (find(config_, guess->table, guess->key) != nullptr) {
            warn(fmt::format("unknown setting {}, ignored (did you mean {}?).", name, guess->name()));
        } else {
            // The guessed setting is absent, so its default applies, and the warning says so.
            warn(fmt::format("unknown setting {}, ignored (did you mean {}? Names are spelt exactly): the default {} "
                             "of {} is used.",
                             name, guess->name(), guess->defaultText, guess->name()));
        }
    }

    void warn(std::string text) { warnings_.push_back(fmt::format("{}: {}", fileName, text)); }

    const toml::table& config_;
    std::vector<std::string> warnings_;
};

} // namespace

toml::table parseFile(std::string_view path) {
    // The warnings are discarded.
    std::vector<std::string> ignored;
    return parseFile(path, ignored);
}

toml::table parseFile(std::string_view path, std::vector<std::string>& warnings) {
    std::error_code error;
    // Only a file known to be absent is skipped quietly. When its existence cannot be told,
    // parsing goes ahead and the failure is reported as a parse error.
    if (!std::filesystem::exists(std::filesystem::path(path), error) && !error) {
        return {}; // no file: every default, as the file is optional
    }
    try {
        toml::table config = toml::parse_file(path);
        // Assigned, not appended: earlier contents of `warnings` are replaced on this path.
        warnings = mistakes(config);
        return config;
    } catch (const toml::parse_error& failure) {
        // toml++ reports a file that cannot be opened as a parse error too, without a position.
        const toml::source_position where = failure.source().begin;
        warnings.push_back(where.line == 0
                               ? fmt::format("{}: {}: every setting takes its default.", path, failure.description())
                               : fmt::format("{} line {}, column {}: {}: every setting takes its default.", path,
                                             where.line, where.column, failure.description()));
        return {};
    }
}

std::vector<std::string> mistakes(const toml::table& config) {
    return Mistakes(config).all();
}

const toml::node* find(const toml::table& config, std::string_view table, std::string_view key) {
    // get_as gives null for a missing entry and for one that is not a table.
    const toml::table* section = config.get_as<toml::table>(table);
    return section ? section->get(key) : nullptr;
}

bool steamDeckFix(const toml::table& config, std::string_view userName) {
    // The fallback is worked out on each call, by a case-sensitive comparison of the user name.
    return read(config, Setting<bool>{steamDeckFixTable, steamDeckFixKey, userName == "steamuser"});
}

const toml::array* readArray(const toml::table& config, std::string_view table, std::string_view key) {
    const toml::node* node = find(config, table, key);
    return node ? node->as_array() : nullptr;
}

} // namespace hxza::config
