// The config.toml that the release ships (docs/config.toml) documents every setting at its
// default: each setting with a fixed default is written there with a value of its own type that
// reads as that default, the rest are left out or empty, and nothing else is in it. A player's
// game then runs the same with the file as without it.

#include "core/Config.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>
#include <utility>

namespace {

namespace config = hxza::config;

// Parsed strictly: a file that does not parse fails the test instead of giving an empty table.
toml::table shippedConfig() {
    return toml::parse_file(HXZA_SHIPPED_CONFIG);
}

template <class T>
bool holdsOwnType(const toml::node& node) {
    if constexpr (std::is_same_v<T, bool>) {
        return node.is_boolean();
    } else if constexpr (std::is_integral_v<T>) {
        return node.is_integer();
    } else {
        return node.is_floating_point();
    }
}

template <class T>
void expectWrittenAtDefault(const toml::table& file, const config::Setting<T>& setting) {
    SCOPED_TRACE(std::string(setting.table) + "." + std::string(setting.key));
    const toml::node* node = config::find(file, setting.table, setting.key);
    ASSERT_NE(node, nullptr) << "the setting is missing";
    EXPECT_TRUE(holdsOwnType<T>(*node)) << "a value of another type would read as the default by accident";
    EXPECT_EQ(config::read(file, setting), setting.fallback);
}

TEST(ShippedConfigTest, EverySettingWithAFixedDefaultIsWrittenAtIt) {
    const toml::table file = shippedConfig();
    expectWrittenAtDefault(file, config::enableConsole);
    expectWrittenAtDefault(file, config::logLevel);
    expectWrittenAtDefault(file, config::crashReport);
    expectWrittenAtDefault(file, config::disableVSync);
    expectWrittenAtDefault(file, config::fpsLimit);
    expectWrittenAtDefault(file, config::speedup);
}

// Its default depends on the Windows user, so any value written would change the game for some.
TEST(ShippedConfigTest, SteamDeckFixKeepsItsDefaultForEveryUser) {
    const toml::table file = shippedConfig();
    EXPECT_TRUE(config::steamDeckFix(file, "steamuser"));
    EXPECT_FALSE(config::steamDeckFix(file, "someone"));
}

TEST(ShippedConfigTest, ArchiveListsAreWrittenEmpty) {
    const toml::table file = shippedConfig();
    for (const auto& [table, key] : {std::pair{config::packedArchivesTable, config::packedArchivesKey},
                                     std::pair{config::folderArchivesTable, config::folderArchivesKey}}) {
        const toml::array* entries = config::readArray(file, table, key);
        ASSERT_NE(entries, nullptr) << table << "." << key << " is missing";
        EXPECT_TRUE(entries->empty()) << table << "." << key;
    }
}

// A key the loader does not read would only mislead the player.
TEST(ShippedConfigTest, HoldsOnlySettingsTheLoaderReads) {
    const std::set<std::pair<std::string_view, std::string_view>> known = {
        {config::enableConsole.table, config::enableConsole.key},
        {config::logLevel.table, config::logLevel.key},
        {config::crashReport.table, config::crashReport.key},
        {config::disableVSync.table, config::disableVSync.key},
        {config::fpsLimit.table, config::fpsLimit.key},
        {config::speedup.table, config::speedup.key},
        {config::steamDeckFixTable, config::steamDeckFixKey},
        {config::packedArchivesTable, config::packedArchivesKey},
        {config::folderArchivesTable, config::folderArchivesKey},
    };
    const toml::table file = shippedConfig();
    for (const auto& [tableName, table] : file) {
        ASSERT_TRUE(table.is_table()) << tableName.str() << " is not a table";
        for (const auto& [key, value] : *table.as_table()) {
            EXPECT_EQ(known.count({tableName.str(), key.str()}), 1u) << tableName.str() << "." << key.str();
        }
    }
}

} // namespace
