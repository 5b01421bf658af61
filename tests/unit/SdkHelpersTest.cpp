// The SDK's header-only helpers that need no VM: formatted log lines (Logger.h) and versioned
// cosave sections (VersionedSection.h), against the loader's own log. The typed script functions
// (ScriptBinding.h) run in the reference host: tests/e2e/SdkPluginTest.cpp.

#include "core/Log.h"

#include "TestSupport.h"

#include <HXZAModLoader/Logger.h>
#include <HXZAModLoader/VersionedSection.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using hxza::test::readFile;
using hxza::test::splitLines;

enum class Colour : std::uint8_t { Red = 2 };

TEST(FormatText, FillsPlaceholdersInOrder) {
    int number = 7;
    const std::string text = "text";
    const struct {
        std::string got;
        std::string expected;
    } rows[] = {
        {hxza::formatText("no placeholders"), "no placeholders"},
        {hxza::formatText("{} and {}", 1, 2), "1 and 2"},
        // each kind of argument
        {hxza::formatText("{}|{}|{}|{}", text, std::string_view("view"), "literal", static_cast<const char*>(nullptr)),
         "text|view|literal|(null)"},
        {hxza::formatText("{} {} {}", true, false, 'c'), "true false c"},
        {hxza::formatText("{} {} {}", std::int8_t{-5}, std::uint64_t{18446744073709551615u}, -0), "-5 18446744073709551615 0"},
        {hxza::formatText("{} {} {}", 2.5, 0.1f, -1e300), "2.5 0.1 -1e+300"},
        {hxza::formatText("{}", Colour::Red), "2"},
        {hxza::formatText("{}", static_cast<const void*>(nullptr)), "0x0"},
        {hxza::formatText("{}", reinterpret_cast<const int*>(std::uintptr_t{0xBEEF})), "0xbeef"},
        {hxza::formatText("{}", number), "7"},
        // braces
        {hxza::formatText("{{}} {{{}}}", 3), "{} {3}"},
        {hxza::formatText("{:x} {0} { } }{", 3), "{:x} {0} { } }{"},
        // too few or too many arguments
        {hxza::formatText("{} {} {}", 1), "1 {} {}"},
        {hxza::formatText("{}", 1, 2, 3), "1"},
        {hxza::formatText("100% {}", "sure"), "100% sure"},
        {hxza::formatText("ends in {", 1), "ends in {"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.got, row.expected);
    }
}

using SdkLog = hxza::test::LogDirTest;

// Lines below the level are dropped before the arguments are made into text.
TEST_F(SdkLog, LoggerPrefixesItsNameAndDropsLinesBelowTheLevel) {
    hxza::log::setup(3);
    const hxza::Logger log("Mine");
    int formatted = 0;
    struct Counted {
        int* count;
        operator std::string_view() const {
            ++*count;
            return "counted";
        }
    };
    log.trace("trace {}", Counted{&formatted});
    log.debug("debug {}", Counted{&formatted});
    log.info("info {}", Counted{&formatted});
    log.warning("{} warning {}", Counted{&formatted}, 3);
    log.error("error {}%", 100);
    log.log(hxza::LogLevel::Fatal, "fatal");

    EXPECT_EQ(splitLines(readFile(hxza::log::fileName)),
              (std::vector<std::string>{"[ warning] [Mine] counted warning 3", "[   error] [Mine] error 100%",
                                        "[   fatal] [Mine] fatal"}));
    EXPECT_EQ(formatted, 1);
    EXPECT_FALSE(hxza::logEnabled(hxza::LogLevel::Info));
    EXPECT_TRUE(hxza::logEnabled(hxza::LogLevel::Warning));
}

// ---------------------------------------------------------------------------------------------
// Versioned sections

} // namespace

// The loader's answer to who holds a section name (an export of the DLL), as a test sets it.
namespace {
std::map<std::string, std::string> heldSections;
}

std::size_t hxza::sectionHolder(const char* name, char* holder, std::size_t capacity) {
    const auto held = heldSections.find(name);
    const std::string text = held == heldSections.end() ? std::string() : held->second;
    if (capacity != 0) {
        const std::size_t copied = std::min(text.size(), capacity - 1);
        std::memcpy(holder, text.data(), copied);
        holder[copied] = '\0';
    }
    return text.size();
}

namespace {

// Keeps the handlers a plug-in registers; nothing else of the loader is used.
class SectionLoader final : public HXZAModLoader {
public:
    std::string name;
    SectionReader reader;
    SectionWriter writer;

    void registerSection(std::string section, SectionReader read, SectionWriter write) override {
        name = std::move(section);
        reader = std::move(read);
        writer = std::move(write);
    }
    void registerFunction(const std::string&, const std::string&, ScriptFunction) override {}
    void registerFunction(const std::string&, const std::string&, void*, SQFUNCTION) override {}
    CustomFlags* getCustomFlags(std::string&) override { return nullptr; }
    CustomWork* getCustomWork(std::string&) override { return nullptr; }
    float getSpeedup() override { return 1.0f; }
    void setSpeedup(float) override {}
    std::int32_t getFPSLimit() override { return 60; }
    void setFPSLimit(std::int32_t) override {}
};

// A plug-in whose state is one byte, saved as version 2, that reads versions 1 and 2.
struct Plugin {
    std::uint8_t state = 0;
    std::string lastRead;
    SectionLoader loader;

    Plugin() {
        hxza::registerVersionedSection(loader, {
            .name = "mine",
            .version = 2,
            .write = [this] { return ByteVector{state}; },
            .readers = {{1, [this](hxza::SectionBytes bytes) { read("1", bytes); }},
                        {2, [this](hxza::SectionBytes bytes) { read("2", bytes); }}},
            .nothingSaved = [this] { read("nothing", {}); },
        });
    }
    void read(const std::string& how, hxza::SectionBytes bytes) {
        lastRead = how + " " + std::to_string(bytes.size());
        state = bytes.empty() ? 0 : bytes[0];
    }
};

struct LoadRow {
    const char* what;
    ByteVector loaded;
    std::string read;      // which of the section's functions ran, and with how many bytes
    std::uint8_t state;    // the state the plug-in then holds
    ByteVector saved;      // what the next save writes, the plug-in's state being 9 by then
    std::string warning;   // the line logged, if any
};

const LoadRow loadRows[] = {
    {"nothing saved", {}, "nothing 0", 0, {2, 0, 0, 0, 9}, ""},
    {"the current version", {2, 0, 0, 0, 5}, "2 1", 5, {2, 0, 0, 0, 9}, ""},
    {"an older version with a reader", {1, 0, 0, 0, 6, 7}, "1 2", 6, {2, 0, 0, 0, 9}, ""},
    {"a version and no bytes", {1, 0, 0, 0}, "1 0", 0, {2, 0, 0, 0, 9}, ""},
    {"a newer version", {3, 0, 0, 0, 8, 8}, "nothing 0", 0, {3, 0, 0, 0, 8, 8},
     "[ warning] Cosave section 'mine': version 3 is newer than this plug-in reads (up to 2); it is kept unchanged "
     "and saved again as it is until another save is loaded"},
    {"the newest version there is", {0xFF, 0xFF, 0xFF, 0xFF}, "nothing 0", 0, {0xFF, 0xFF, 0xFF, 0xFF},
     "[ warning] Cosave section 'mine': version 4294967295 is newer than this plug-in reads (up to 2); it is kept "
     "unchanged and saved again as it is until another save is loaded"},
    {"an older version without a reader", {0, 0, 0, 0, 1}, "nothing 0", 0, {2, 0, 0, 0, 9},
     "[ warning] Cosave section 'mine': version 0 can no longer be read; read as nothing saved"},
    {"too short for a version", {2, 0, 0}, "nothing 0", 0, {2, 0, 0, 0, 9},
     "[ warning] Cosave section 'mine': its 3 bytes are too few to hold a version; read as nothing saved"},
};

class VersionedSectionLoad : public hxza::test::LogDirTest, public ::testing::WithParamInterface<LoadRow> {};

TEST_P(VersionedSectionLoad, RunsOneFunctionAndSavesWithoutLosingANewerVersion) {
    const LoadRow& row = GetParam();
    hxza::log::setup(0);
    Plugin plugin;
    ASSERT_EQ(plugin.loader.name, "mine");
    plugin.state = 4;

    plugin.loader.reader(row.loaded);
    EXPECT_EQ(plugin.lastRead, row.read);
    EXPECT_EQ(plugin.state, row.state);
    plugin.state = 9;
    EXPECT_EQ(plugin.loader.writer(), row.saved);
    EXPECT_EQ(plugin.loader.writer(), row.saved) << "a second save after the same load";

    const std::vector<std::string> lines = std::filesystem::exists(hxza::log::fileName)
                                               ? splitLines(readFile(hxza::log::fileName))
                                               : std::vector<std::string>{};
    EXPECT_EQ(lines, row.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.warning});

    // Loading another save ends the keeping of a newer version.
    plugin.loader.reader({2, 0, 0, 0, 1});
    plugin.state = 9;
    EXPECT_EQ(plugin.loader.writer(), (ByteVector{2, 0, 0, 0, 9}));
}

INSTANTIATE_TEST_SUITE_P(Payloads, VersionedSectionLoad, ::testing::ValuesIn(loadRows),
                         [](const ::testing::TestParamInfo<LoadRow>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.what)) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// A name another registration holds already: the section's data would be neither saved nor
// loaded, and the helper says so before the loader refuses it, through the plug-in's own logger
// when it has one.
TEST_F(SdkLog, ASectionNameHeldByAnotherIsReportedThroughThePluginsLogger) {
    hxza::log::setup(0);
    heldSections = {{"taken", "Econ (Econ.dll)"}, {"takenByTheLoader", "HXZAModLoader"}};
    const hxza::Logger logger("Mine");
    const struct {
        const char* name;
        const hxza::Logger* logger;
        const char* line; // none when the name is free
    } rows[] = {
        {"free", &logger, nullptr},
        {"taken", &logger,
         "[   error] [Mine] Cosave section 'taken': the name is registered already by Econ (Econ.dll), so this "
         "plug-in's data in it is neither saved nor loaded; choose another name"},
        {"takenByTheLoader", nullptr,
         "[   error] Cosave section 'takenByTheLoader': the name is registered already by HXZAModLoader, so this "
         "plug-in's data in it is neither saved nor loaded; choose another name"},
    };
    std::vector<std::string> expected;
    for (const auto& row : rows) {
        SectionLoader loader;
        hxza::registerVersionedSection(loader, {.name = row.name, .logger = row.logger});
        EXPECT_EQ(loader.name, row.name) << "the helper registers the section all the same";
        if (row.line != nullptr) {
            expected.push_back(row.line);
        }
    }
    EXPECT_EQ(splitLines(readFile(hxza::log::fileName)), expected);
    heldSections.clear();
}

} // namespace
