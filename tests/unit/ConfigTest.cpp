#include "core/Config.h"

#include "TestSupport.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace config = hxza::config;

template <class T>
struct Row {
    std::string_view toml;
    T expected;
};

template <class T>
bool same(T a, T b) {
    if constexpr (std::is_floating_point_v<T>) {
        return (std::isnan(a) && std::isnan(b)) || a == b;
    } else {
        return a == b;
    }
}

template <class T>
void expectReads(const config::Setting<T>& setting, const std::vector<Row<T>>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.toml);
        const toml::table table = toml::parse(row.toml);
        const T actual = config::read(table, setting);
        EXPECT_TRUE(same(actual, row.expected)) << "read " << actual << ", expected " << row.expected;
    }
}

void expectAllDefaults(const toml::table& table) {
    EXPECT_EQ(config::read(table, config::enableConsole), false);
    EXPECT_EQ(config::read(table, config::logLevel), 2);
    EXPECT_EQ(config::read(table, config::crashReport), true);
    EXPECT_EQ(config::read(table, config::disableVSync), false);
    EXPECT_EQ(config::read(table, config::fpsLimit), 60);
    EXPECT_EQ(config::read(table, config::speedup), 1.0f);
    EXPECT_FALSE(config::steamDeckFix(table, "player"));
    EXPECT_TRUE(config::steamDeckFix(table, "steamuser"));
    EXPECT_EQ(config::readArray(table, config::packedArchivesTable, config::packedArchivesKey), nullptr);
    EXPECT_EQ(config::readArray(table, config::folderArchivesTable, config::folderArchivesKey), nullptr);
}

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The value-or-default conversion, one row per kind of value for each type a setting is read as.
// Defaults are chosen so that no conversion result can be mistaken for them.

TEST(ConfigConversion, ReadAsBoolean) {
    expectReads<bool>({"T", "k", false}, {
        // a boolean is taken as it is
        {"T.k = true", true},
        // an integer is true when nonzero
        {"T.k = 5", true},
        {"T.k = -1", true},
        // a float is never converted
        {"T.k = 1.0", false},
        // nor is any other type
        {"T.k = 'yes'", false},
        {"T.k = [true]", false},
    });
    expectReads<bool>({"T", "k", true}, {
        {"T.k = false", false},
        {"T.k = 0", false},
        {"T.k = 0.0", true},
        {"T.k = 1979-05-27", true},
        {"T.k = { a = false }", true},
    });
}

TEST(ConfigConversion, ReadAsInt64) {
    expectReads<std::int64_t>({"T", "k", -7}, {
        // a boolean gives 0 or 1
        {"T.k = true", 1},
        {"T.k = false", 0},
        // an integer is taken as it is, over the whole 64-bit range
        {"T.k = 100", 100},
        {"T.k = -9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"T.k = 9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        // a float only when it is finite, whole and fits
        {"T.k = 4.0", 4},
        {"T.k = -3.0", -3},
        {"T.k = 4.5", -7},
        {"T.k = 1e19", -7},
        {"T.k = inf", -7},
        {"T.k = nan", -7},
        // never from other types
        {"T.k = '4'", -7},
        {"T.k = [4]", -7},
        {"T.k = 07:32:00", -7},
    });
}

TEST(ConfigConversion, ReadAsInt32) {
    expectReads<std::int32_t>({"T", "k", 60}, {
        // a boolean gives 0 or 1
        {"T.k = true", 1},
        {"T.k = false", 0},
        // an integer only within the 32-bit range
        {"T.k = 2147483647", 2147483647},
        {"T.k = -2147483648", std::numeric_limits<std::int32_t>::min()},
        {"T.k = 2147483648", 60},
        {"T.k = -2147483649", 60},
        // a float only when it is finite, whole and within the 32-bit range
        {"T.k = 30.0", 30},
        {"T.k = -2147483648.0", std::numeric_limits<std::int32_t>::min()},
        {"T.k = 30.5", 60},
        {"T.k = 2147483648.0", 60},
        {"T.k = -inf", 60},
        {"T.k = nan", 60},
        // never from other types
        {"T.k = '30'", 60},
        {"T.k = { fps = 30 }", 60},
    });
}

TEST(ConfigConversion, ReadAsFloat) {
    expectReads<float>({"T", "k", 0.25f}, {
        // a boolean is never converted
        {"T.k = true", 0.25f},
        {"T.k = false", 0.25f},
        // an integer only while a float holds it exactly
        {"T.k = 2", 2.0f},
        {"T.k = 16777216", 16777216.0f},
        {"T.k = -16777216", -16777216.0f},
        {"T.k = 16777217", 0.25f},
        {"T.k = -16777217", 0.25f},
        // a float is rounded to the nearest float; infinity and NaN pass; beyond the range, default
        {"T.k = 0.1", 0.1f},
        {"T.k = 3.4028234663852886e38", std::numeric_limits<float>::max()},
        {"T.k = inf", inf},
        {"T.k = -inf", -inf},
        {"T.k = nan", nan},
        {"T.k = 1e39", 0.25f},
        {"T.k = -1e39", 0.25f},
        // never from other types
        {"T.k = '2.0'", 0.25f},
        {"T.k = [2.0]", 0.25f},
    });
}

// The loader's own settings: their table, key, default and type together.

TEST(ConfigSettings, FrameRateLimit) {
    expectReads(config::fpsLimit, {
        {"", 60},
        {"Patches.FPSLimit = 30", 30},
        {"Patches.FPSLimit = 30.0", 30},
        {"Patches.FPSLimit = 30.5", 60},
        {"Patches.FPSLimit = true", 1},
        {"Patches.FPSLimit = 'x'", 60},
        {"Patches.FPSLimit = 2147483648", 60},
        {"ModLoader.FPSLimit = 30", 60},
        {"Patches.fpslimit = 30", 60},
    });
}

TEST(ConfigSettings, GameSpeed) {
    expectReads(config::speedup, {
        {"", 1.0f},
        {"Patches.Speedup = 2", 2.0f},
        {"Patches.Speedup = 0.5", 0.5f},
        {"Patches.Speedup = true", 1.0f},
        {"Patches.Speedup = 16777217", 1.0f},
        {"Patches.Speedup = inf", inf},
        {"Patches.Speedup = nan", nan},
    });
}

TEST(ConfigSettings, LogLevel) {
    expectReads(config::logLevel, {
        {"", 2},
        {"ModLoader.logLevel = 0", 0},
        {"ModLoader.logLevel = 4.0", 4},
        {"ModLoader.logLevel = 100", 100},
        {"ModLoader.logLevel = -3", -3},
        {"ModLoader.logLevel = 'debug'", 2},
        {"ModLoader.LogLevel = 0", 2},
    });
}

TEST(ConfigSettings, Console) {
    expectReads(config::enableConsole, {
        {"", false},
        {"ModLoader.enableConsole = true", true},
        {"ModLoader.enableConsole = 0", false},
        {"ModLoader.enableConsole = 5", true},
        {"ModLoader.enableConsole = 'yes'", false},
        {"Patches.enableConsole = true", false},
    });
}

TEST(ConfigSettings, CrashReport) {
    expectReads(config::crashReport, {
        {"", true},
        {"ModLoader.crashReport = false", false},
        {"ModLoader.crashReport = 0", false},
        {"ModLoader.crashReport = 'no'", true},
        {"Patches.crashReport = false", true},
    });
}

TEST(ConfigSettings, VSync) {
    expectReads(config::disableVSync, {
        {"", false},
        {"Patches.DisableVSync = true", true},
        {"Patches.DisableVSync = 1", true},
        {"Patches.DisableVSync = 'true'", false},
    });
}

TEST(ConfigSettings, TableEntryThatIsNotATableHidesItsSettings) {
    const toml::table table = toml::parse("ModLoader = 3\nPatches.FPSLimit = 30\n");
    EXPECT_EQ(config::read(table, config::enableConsole), false);
    EXPECT_EQ(config::read(table, config::logLevel), 2);
    EXPECT_EQ(config::read(table, config::fpsLimit), 30);
}

TEST(ConfigSettings, UnknownKeysAndTablesAreIgnored) {
    const toml::table table = toml::parse(R"(
        logLevel = 0
        [ModLoader]
        loglevel = 0
        verbose = true
        [Patches]
        FPSLimit = 144
        FrameLimit = 30
        [Extra]
        logLevel = 0
    )");
    EXPECT_EQ(config::read(table, config::logLevel), 2);
    EXPECT_EQ(config::read(table, config::fpsLimit), 144);
}

struct SteamDeckRow {
    std::string_view toml;
    std::string_view user;
    bool expected;
};

TEST(ConfigSettings, SteamDeckFix) {
    using namespace std::string_view_literals;
    const SteamDeckRow rows[] = {
        // without the key, on exactly for the user "steamuser"
        {"", "steamuser", true},
        {"", "steamuser2", false},
        {"", "Steamuser", false},
        {"", "steamuse", false},
        {"", "steamuser\0"sv, false},
        {"", "", false},
        // the key overrides the user either way, with the usual boolean conversion
        {"Patches.SteamDeckFix = false", "steamuser", false},
        {"Patches.SteamDeckFix = true", "player", true},
        {"Patches.SteamDeckFix = 2", "player", true},
        {"Patches.SteamDeckFix = 0", "steamuser", false},
        // a value of the wrong type falls back to the user rule
        {"Patches.SteamDeckFix = 'no'", "steamuser", true},
        {"Patches.SteamDeckFix = 'yes'", "player", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.toml << " / user '" << row.user << "' (" << row.user.size() << ")");
        EXPECT_EQ(config::steamDeckFix(toml::parse(row.toml), row.user), row.expected);
    }
}

TEST(ConfigSettings, ArchiveListsAreArraysOrNothing) {
    const toml::table table = toml::parse(R"(
        [Archive]
        packed = ["a.pac", "b.pac"]
        folder = "mods"
    )");
    const toml::array* packed = config::readArray(table, config::packedArchivesTable, config::packedArchivesKey);
    ASSERT_NE(packed, nullptr);
    ASSERT_EQ(packed->size(), 2u);
    EXPECT_EQ(packed->get(1)->value_or(std::string()), "b.pac");
    EXPECT_EQ(config::readArray(table, config::folderArchivesTable, config::folderArchivesKey), nullptr);
    EXPECT_EQ(config::readArray(toml::parse("Archive = ['x']"), "Archive", "packed"), nullptr);

    const toml::table emptyFolders = toml::parse("Archive.folder = []");
    const toml::array* empty = config::readArray(emptyFolders, "Archive", "folder");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->empty());
}

// config.toml on disk: anything that keeps it from parsing gives every default, silently.
using ConfigFile = hxza::test::TempDirTest;

TEST_F(ConfigFile, ValidFileIsRead) {
    hxza::test::writeFile("config.toml", "[ModLoader]\nlogLevel = 0\n[Patches]\nFPSLimit = 30\n");
    const toml::table table = config::parseFile(config::fileName);
    EXPECT_EQ(config::read(table, config::logLevel), 0);
    EXPECT_EQ(config::read(table, config::fpsLimit), 30);
}

TEST_F(ConfigFile, SyntaxErrorAnywhereGivesAllDefaults) {
    // Every setting stands before the error; none of them survives it.
    hxza::test::writeFile("config.toml", R"([ModLoader]
enableConsole = true
logLevel = 0
[Patches]
DisableVSync = true
FPSLimit = 30
Speedup = 2.0
SteamDeckFix = false
[Archive]
packed = ["a.pac"]
folder = ["mods"]
broken = = 1
)");
    const toml::table table = config::parseFile(config::fileName);
    EXPECT_TRUE(table.empty());
    expectAllDefaults(table);
}

// Non-ASCII text is welcome in comments and strings; anywhere else it is a syntax error like any
// other, never undefined behaviour in the parser.
TEST_F(ConfigFile, NonAsciiTextOutsideStringsIsASyntaxError) {
    const struct {
        const char* toml;
        bool parses;
    } rows[] = {
        {"# café\nPatches.FPSLimit = 30 # ok 、\nArchive.folder = ['données']\n", true},
        {"\xC3\xA9 = 1\nPatches.FPSLimit = 30\n", false},             // "é" starts a line
        {"Patches.FPSLimit = 30 \xE3\x80\x81\n", false},               // "、" after a value
        {"Patches.FPSLimit = 30\n\xEF\xAC\xB6\n", false},              // U+FB36 alone on a line
        {"Patches.FPSLimit = 30\n\xD7\x90 = 1\n", false},               // a Hebrew letter as a key
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.toml);
        hxza::test::writeFile("config.toml", row.toml);
        const toml::table table = config::parseFile(config::fileName);
        EXPECT_EQ(config::read(table, config::fpsLimit), row.parses ? 30 : config::fpsLimit.fallback);
    }
}

TEST_F(ConfigFile, MissingFileGivesAllDefaults) {
    const toml::table table = config::parseFile(config::fileName);
    EXPECT_TRUE(table.empty());
    expectAllDefaults(table);
}

} // namespace
