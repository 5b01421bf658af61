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

// Mistakes in the file: each is a warning naming the setting and the default used. The values
// read are those above, warnings or not.

struct MistakeRow {
    std::string_view toml;
    std::vector<std::string> warnings;
};

void expectWarnings(const std::vector<MistakeRow>& rows) {
    for (const MistakeRow& row : rows) {
        SCOPED_TRACE(row.toml);
        EXPECT_EQ(config::mistakes(toml::parse(row.toml)), row.warnings);
    }
}

TEST(ConfigMistakes, ValuesOfTheRightTypeAndRangeAreNoMistake) {
    expectWarnings({
        {"", {}},
        {"[ModLoader]\nenableConsole = true\nlogLevel = 100\ncrashReport = 0\n"
         "[Patches]\nDisableVSync = 1\nFPSLimit = 30.0\nSpeedup = 2\nSteamDeckFix = false\n"
         "[Archive]\npacked = ['a.pac']\nfolder = []\n",
         {}},
        // the extremes each setting takes
        {"ModLoader.logLevel = -9223372036854775808\nPatches.FPSLimit = 2147483647\nPatches.Speedup = 19.99", {}},
        {"Patches.FPSLimit = 1\nPatches.Speedup = 0.11", {}},
        // an entry of an archive list that is not text is the archive list's to report
        {"Archive.packed = [1]", {}},
    });
}

TEST(ConfigMistakes, ValueOfTheWrongType) {
    expectWarnings({
        {"ModLoader.enableConsole = 'yes'",
         {"config.toml: ModLoader.enableConsole = \"yes\" is text, not true or false: the default false is used."}},
        {"ModLoader.crashReport = 1.0",
         {"config.toml: ModLoader.crashReport = 1.0 is a floating-point number, not true or false: the default true "
          "is used."}},
        {"ModLoader.logLevel = 'debug'",
         {"config.toml: ModLoader.logLevel = \"debug\" is text, not a whole number: the default 2 is used."}},
        {"Patches.FPSLimit = [30]",
         {"config.toml: Patches.FPSLimit = [ 30 ] is an array, not a whole number: the default 60 is used."}},
        {"Patches.Speedup = true",
         {"config.toml: Patches.Speedup = true is a boolean (true or false), not a number: the default 1.0 is "
          "used."}},
        {"Patches.DisableVSync = 1979-05-27",
         {"config.toml: Patches.DisableVSync = 1979-05-27 is a date, not true or false: the default false is used."}},
        {"Patches.SteamDeckFix = 'no'",
         {"config.toml: Patches.SteamDeckFix = \"no\" is text, not true or false: the default (on only for the "
          "Windows user \"steamuser\") is used."}},
        {"Archive.folder = 'mods'",
         {"config.toml: Archive.folder = \"mods\" is text, not an array of names: the default (none) is used."}},
        // a table's name holding something else: all of its settings take their defaults
        {"ModLoader = 3",
         {"config.toml: ModLoader = 3 is a whole number, not a table ([ModLoader]): its settings take their "
          "defaults: enableConsole false, logLevel 2, crashReport true."}},
    });
}

TEST(ConfigMistakes, ValueOutOfRange) {
    expectWarnings({
        // beyond what the type read holds
        {"Patches.FPSLimit = 2147483648",
         {"config.toml: Patches.FPSLimit = 2147483648 is out of range (-2147483648 to 2147483647): the default 60 "
          "is used."}},
        {"ModLoader.logLevel = 1e19",
         {"config.toml: ModLoader.logLevel = 1e+19 is out of range (-9223372036854775808 to 9223372036854775807): "
          "the default 2 is used."}},
        {"Patches.FPSLimit = 30.5",
         {"config.toml: Patches.FPSLimit = 30.5 is not a whole number: the default 60 is used."}},
        {"ModLoader.logLevel = nan", {"config.toml: ModLoader.logLevel = nan is not a whole number: the default 2 is used."}},
        {"Patches.Speedup = 16777217",
         {"config.toml: Patches.Speedup = 16777217 is out of range (a whole number is taken from -16777216 to "
          "16777216, where a 32-bit float holds it exactly): the default 1.0 is used."}},
        {"Patches.Speedup = 1e39",
         {"config.toml: Patches.Speedup = 1e+39 is out of range (at most 3.4028234663852886e38 either side of 0): "
          "the default 1.0 is used."}},
        // beyond what the setting's reader takes
        {"Patches.FPSLimit = 0",
         {"config.toml: Patches.FPSLimit = 0 is below 1, which the frame-rate limit does not take: the default 60 "
          "is used."}},
        {"Patches.Speedup = 25",
         {"config.toml: Patches.Speedup = 25 is not between 0.1 and 20 (both excluded), which the game speed takes: "
          "the default 1.0 is used."}},
        {"Patches.Speedup = 0.1",
         {"config.toml: Patches.Speedup = 0.1 is not between 0.1 and 20 (both excluded), which the game speed "
          "takes: the default 1.0 is used."}},
        {"Patches.Speedup = inf",
         {"config.toml: Patches.Speedup = inf is not between 0.1 and 20 (both excluded), which the game speed "
          "takes: the default 1.0 is used."}},
    });
}

TEST(ConfigMistakes, UnknownTablesAndKeys) {
    expectWarnings({
        // another case: names are exact
        {"Patches.fpslimit = 30",
         {"config.toml: unknown setting Patches.fpslimit, ignored (did you mean Patches.FPSLimit? Names are spelt "
          "exactly): the default 60 of Patches.FPSLimit is used."}},
        {"[modloader]\nlogLevel = 0",
         {"config.toml: unknown setting modloader.logLevel, ignored (did you mean ModLoader.logLevel? Names are "
          "spelt exactly): the default 2 of ModLoader.logLevel is used."}},
        // a typing mistake or two
        {"Patches.Speedupp = 2",
         {"config.toml: unknown setting Patches.Speedupp, ignored (did you mean Patches.Speedup? Names are spelt "
          "exactly): the default 1.0 of Patches.Speedup is used."}},
        {"[Patch]\nDisableVSync = true",
         {"config.toml: unknown setting Patch.DisableVSync, ignored (did you mean Patches.DisableVSync? Names are "
          "spelt exactly): the default false of Patches.DisableVSync is used."}},
        // the right key in the wrong table, or at the top
        {"Patches.enableConsole = true",
         {"config.toml: unknown setting Patches.enableConsole, ignored (did you mean ModLoader.enableConsole? Names "
          "are spelt exactly): the default false of ModLoader.enableConsole is used."}},
        {"logLevel = 0",
         {"config.toml: unknown setting logLevel, ignored (did you mean ModLoader.logLevel? Names are spelt "
          "exactly): the default 2 of ModLoader.logLevel is used."}},
        // the setting meant is there as well: it holds the value
        {"Patches.FPSLimit = 30\nPatches.FPSlimit = 40",
         {"config.toml: unknown setting Patches.FPSlimit, ignored (did you mean Patches.FPSLimit?)."}},
        // nothing like a setting of the loader
        {"Patches.Gamma = 2", {"config.toml: unknown setting Patches.Gamma, ignored."}},
        {"[Graphics]\nwidth = 1920", {"config.toml: unknown setting Graphics.width, ignored."}},
        {"[Extra]", {"config.toml: unknown table [Extra], ignored."}},
        {"[archive]", {"config.toml: unknown table [archive], ignored (did you mean [Archive]?)."}},
        {"[Patches.Extra]\nx = 1", {"config.toml: unknown setting Patches.Extra, ignored."}},
    });
}

// The warnings come in the file's order, one per mistake.
TEST(ConfigMistakes, EveryMistakeOnce) {
    expectWarnings({
        {"[ModLoader]\nlogLevel = 'x'\nverbose = true\n[Patches]\nFPSLimit = 0\nSpeedup = 2.0\n",
         {"config.toml: ModLoader.logLevel = \"x\" is text, not a whole number: the default 2 is used.",
          "config.toml: unknown setting ModLoader.verbose, ignored.",
          "config.toml: Patches.FPSLimit = 0 is below 1, which the frame-rate limit does not take: the default 60 "
          "is used."}},
    });
}

TEST_F(ConfigFile, SyntaxErrorIsAWarningWithItsLineAndColumn) {
    hxza::test::writeFile("config.toml", "[Patches]\nFPSLimit = 30\nSpeedup = = 2\n");
    std::vector<std::string> warnings;
    const toml::table table = config::parseFile(config::fileName, warnings);
    EXPECT_TRUE(table.empty());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("config.toml line 3, column 11: ", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find(": every setting takes its default."), std::string::npos) << warnings[0];
}

TEST_F(ConfigFile, MissingFileIsNoMistake) {
    std::vector<std::string> warnings;
    EXPECT_TRUE(config::parseFile(config::fileName, warnings).empty());
    EXPECT_EQ(warnings, std::vector<std::string>{});
}

TEST_F(ConfigFile, MistakesOfAFileThatParses) {
    hxza::test::writeFile("config.toml", "[Patches]\nFPSLimit = 'fast'\n");
    std::vector<std::string> warnings;
    const toml::table table = config::parseFile(config::fileName, warnings);
    EXPECT_EQ(config::read(table, config::fpsLimit), 60);
    EXPECT_EQ(warnings, std::vector<std::string>{"config.toml: Patches.FPSLimit = \"fast\" is text, not a whole "
                                                 "number: the default 60 is used."});
}

} // namespace
