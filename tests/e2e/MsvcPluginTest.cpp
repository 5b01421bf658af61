// Plug-ins built for the MSVC C++ ABI (tests/plugins/msvc: compiled by clang in MSVC mode with a
// stand-in of Microsoft's standard library, linked against the SDK's HXZAModLoader.lib) in the
// game: what crosses the boundary is in Microsoft's layouts, results come back through MSVC's
// hidden result pointer, by-value arguments are destroyed by the function called, and what the
// loader makes, grows or releases for a plug-in comes from that plug-in's own heap. Each case runs
// with a plug-in of each runtime: the static one allocates from the process heap, the UCRT DLL's
// (under Wine and Proton) from a heap of its own, so a block that goes to the wrong heap shows.

#include "SaveTest.h"
#include "ScriptTest.h"

#include "Exported.h"
#include "HostHeap.h"
#include "Resources.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace hxza::e2e {
namespace {

using namespace refhost;

struct Runtime {
    const char* name;
    const char* file;
};
const Runtime runtimes[] = {
    {"StaticRuntime", "MsvcPlugin.dll"},
    {"DynamicUcrt", "MsvcUcrtPlugin.dll"},
};

// The plug-in's reply to one command (MsvcPlugin.cpp, msvcProbe).
std::string probe(const char* file, const std::string& command) {
    const auto msvcProbe = exported<int (*)(const char*, char*, int)>(GetModuleHandleA(file), "msvcProbe");
    std::string reply(16384, '\0');
    reply.resize(static_cast<std::size_t>(msvcProbe(command.c_str(), reply.data(), static_cast<int>(reply.size()))));
    return reply;
}

// What every reply ends in when the command left nothing on the plug-in's heap that it did not
// hold before, and its heap and std::allocator refused no block.
const std::string clean = " heap=0 foreign=0 faults=0";

const std::string name40 = "ThisStoreNameIsLongerThanThirtyOneBytes!";
const std::string name31 = name40.substr(0, 31);

struct ProbeCase {
    const char* name;
    std::string command;
    std::string reply; // before `clean`
    std::string logged = {};
};

const ProbeCase probeCases[] = {
    // Stores: the caller's own string is cut to 31 bytes in place; a heap buffer stays its own.
    {"FlagStoreOfAShortName", "flags 0 stats", "stats/5/15 record=stats"},
    {"FlagStoreOfAShortNameInAHeapBuffer", "flags 31 stats", "stats/5/31 record=stats"},
    {"FlagStoreNameCut", "flags 0 " + name40, name31 + "/31/47 record=" + name31},
    {"WorkStoreNameCutInABigBuffer", "work 4095 " + name40, name31 + "/31/4095 record=" + name31},
    // parseByteArray: appended to the caller's vector, which grows as MSVC's vector grows.
    {"ParseIntoAnEmptyVector", "parse 0 0 3", "0 3 3 A5..A5"},
    {"ParseIntoRoomToSpare", "parse 2 10 3", "0 5 10 EE..A5"},
    {"ParseGrowsOneAndAHalfTimes", "parse 100 100 10", "0 110 150 EE..A5"},
    {"ParseGrowsToWhatIsNeeded", "parse 10 10 100", "0 110 110 EE..A5"},
    {"ParseGrowsPast4096Bytes", "parse 100 100 5000", "0 5100 5100 EE..A5"},
    {"ParseGrowsOutOfABigBuffer", "parse 4100 4100 100", "0 4200 6150 EE..A5"},
    {"ParseFailureLeavesTheVector", "parse 2 4 3 bad", "2 2 4 EE..EE"},
    // The writing primitive, with the caller's vector.
    {"PatchBytes", "patch 0x1000300 90 C3 CC", "90 C3 CC"},
    // Both getResourceDir forms; the string form's result is built on the caller's heap.
    {"ResourceDir", "resourceDir", "D:"},
    {"ResourceDirOfAShortPath", "resourceDirOf 0 a", "D:/a/4/15 path=a/1/15"},
    {"ResourceDirOfALongPath", "resourceDirOf 0 textures/large/stone.dds",
     "D:/textures/large/stone.dds/27/31 path=textures/large/stone.dds/24/31"},
    {"ResourceDirOfAPathInABigBuffer", "resourceDirOf 4095 sub/file.txt",
     "D:/sub/file.txt/15/15 path=sub/file.txt/12/4095"},
    // A buffer of the game's, given back to the game's heap through the loader.
    {"ReadFileBufferGoesBackThroughTheLoader", "readFile msvc.bin", "read bytes of the game"},
    // The log, and a section registered after start-up: its name is the loader's to release.
    {"LogLine", "log 2 hello from msvc", "enabled", infoLine("hello from msvc")},
    {"LogLineBelowTheLevel", "log 1 not shown", "dropped"},
    {"SectionNameReleasedByTheLoader", "section-name 31 lateSection", "registered"},
    {"SpeedAndFrameLimit", "speed", "25 144"},
};

class MsvcPluginTest : public SaveTest {
protected:
    virtual const char* pluginFile() const = 0;
    void prepareGameFolder() override {
        installPlugin(game, pluginFile());
        game.writeFile("msvc.bin", "bytes of the game");
    }
};

class MsvcProbeTest : public MsvcPluginTest, public ::testing::WithParamInterface<std::tuple<Runtime, ProbeCase>> {
protected:
    const char* pluginFile() const override { return std::get<0>(GetParam()).file; }
};

TEST_P(MsvcProbeTest, TheLoaderMeetsTheCallerInItsLayoutAndOnItsHeap) {
    const ProbeCase& row = std::get<1>(GetParam());
    resources::setDirectory("D:");
    EXPECT_EQ(probe(pluginFile(), row.command), row.reply + clean) << row.command;
    if (!row.logged.empty()) {
        EXPECT_EQ(game.logLines().back(), row.logged);
    }
    EXPECT_EQ(hostHeap::problems(), std::vector<std::string>{});
    EXPECT_EQ(hostHeap::unreleased(), std::vector<std::string>{});
    EXPECT_NE(HeapValidate(GetProcessHeap(), 0, nullptr), FALSE) << "the process heap is damaged";
}

INSTANTIATE_TEST_SUITE_P(Cases, MsvcProbeTest, ::testing::Combine(::testing::ValuesIn(runtimes), ::testing::ValuesIn(probeCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

class MsvcRuntimeTest : public MsvcPluginTest, public ::testing::WithParamInterface<Runtime> {
protected:
    const char* pluginFile() const override { return GetParam().file; }
};

// Msvc.Add came through the first registerFunction slot (ScriptFunction), Msvc.Join through the
// second; MSVC puts the two overloads into the table in the other order of declaration.
TEST_P(MsvcRuntimeTest, ScriptsCallTheFunctionsOfBothRegistrationSlots) {
    sq::VM* v = scriptHost::createVM();
    const sq::CallOutcome sum = sq::callTableFunction(v, "Msvc", "Add", {sq::integerValue(6), sq::integerValue(7)});
    EXPECT_EQ(sum.result, 0) << sum.error;
    EXPECT_EQ(sum.value, sq::integerValue(13));
    const sq::CallOutcome joined =
        sq::callTableFunction(v, "Msvc", "Join", {sq::stringValue("left"), sq::stringValue("right")});
    EXPECT_EQ(joined.result, 0) << joined.error;
    EXPECT_EQ(joined.value, sq::stringValue("left+right"));
}

// msvcSmallReader's reader lives inside its std::function and its writer on the heap,
// msvcHeapReader's the other way round. Each writer's payload goes into the cosave and back to
// its reader, through vectors the loader takes from and gives to the plug-in's heap; the save and
// load callbacks run around them.
TEST_P(MsvcRuntimeTest, SectionsComeBackAfterASaveAndALoad) {
    // The plug-in's two payloads are two blocks of its heap.
    ASSERT_EQ(probe(pluginFile(), "sections 3 5000"), "3 5000 heap=2 foreign=0 faults=0");
    const std::string blocks = probe(pluginFile(), "blocks");
    ASSERT_EQ(saves::save(1).result, gamemap::saveSucceeded);
    ASSERT_EQ(probe(pluginFile(), "sections 1 1"), "1 1" + clean);
    ASSERT_EQ(saves::load(1).result, gamemap::loadSucceeded);

    EXPECT_EQ(probe(pluginFile(), "sections"), "3 5000" + clean);
    EXPECT_EQ(probe(pluginFile(), "events"), "saving=1 loaded=1" + clean);
    const Cosave cosave = parseCosave(fileBytes(saves::file(slotFiles(1)[1])));
    std::vector<std::pair<std::string, std::size_t>> sections;
    for (const CosaveSection& section : cosave.sections) {
        if (section.name.starts_with("msvc")) {
            sections.emplace_back(section.name, section.payload.size());
            EXPECT_EQ(section.payload.front(), 1);
            EXPECT_EQ(section.payload.back(), static_cast<std::uint8_t>(section.payload.size()));
        }
    }
    EXPECT_EQ(sections, (std::vector<std::pair<std::string, std::size_t>>{{"msvcHeapReader", 5000}, {"msvcSmallReader", 3}}));
    if (std::string(GetParam().name) == "DynamicUcrt") {
        // The UCRT's heap is the plug-in's alone: as many blocks in use as before, once the
        // writers' payloads and the readers' have gone back.
        EXPECT_EQ(probe(pluginFile(), "blocks"), blocks);
    }
    EXPECT_NE(HeapValidate(GetProcessHeap(), 0, nullptr), FALSE);
}

INSTANTIATE_TEST_SUITE_P(Runtimes, MsvcRuntimeTest, ::testing::ValuesIn(runtimes),
                         [](const auto& info) { return std::string(info.param.name); });

// getInfo's record comes back through the hidden result pointer; its name is read inside the
// string or from its heap buffer as the capacity says, and released on the plug-in's heap.
struct NameCase {
    const char* file;
    const char* loaded;
    const char* name; // as the plug-in made it: text/size/capacity
    int released;     // heap blocks the loader released
};
const NameCase nameCases[] = {
    {"MsvcPlugin.dll", "Plugin Msvc 3.1.4 loaded.", "Msvc/4/15", 0},
    {"MsvcUcrtPlugin.dll", "Plugin MsvcDynamicRuntime 3.1.4 loaded.", "MsvcDynamicRuntime/18/31", 1},
    {"MsvcShortHeapName.dll", "Plugin MsvcShort 3.1.4 loaded.", "MsvcShort/9/31", 1},
    {"MsvcBigBufferName.dll", "Plugin MsvcBigBuffer 3.1.4 loaded.", "MsvcBigBuffer/13/4095", 1},
};

using MsvcPluginInfoTest = LoaderTest;
TEST_F(MsvcPluginInfoTest, NamesInsideAndOnTheHeapAreReadAndReleasedTheMsvcWay) {
    for (const NameCase& row : nameCases) {
        installPlugin(game, row.file);
    }
    game.startLoader();
    const auto log = game.logLines();
    for (const NameCase& row : nameCases) {
        EXPECT_EQ(countOf(log, infoLine(row.loaded)), 1u) << row.file;
        EXPECT_EQ(probe(row.file, "name"), std::string(row.name) + " released=" + std::to_string(row.released) + clean)
            << row.file;
    }
    EXPECT_NE(HeapValidate(GetProcessHeap(), 0, nullptr), FALSE);
}

// One game, a plug-in of each ABI: each gets the interface of its own, and both work.
TEST_F(LoaderTest, AnMsvcPluginAndAMinGwPluginSideBySide) {
    live::install();
    saves::install(game.folder() / "save");
    installPlugin(game, "MsvcPlugin.dll");
    installPlugin(game, "ExamplePlugin.dll");
    game.startLoader();
    const auto log = game.logLines();
    EXPECT_EQ(countOf(log, infoLine("MsvcPlugin.dll: built for the MSVC C++ ABI (marked by the SDK)")), 1u);
    EXPECT_EQ(countOf(log, infoLine("ExamplePlugin.dll: built for the GNU (MinGW) C++ ABI (marked by the SDK)")), 1u);
    EXPECT_EQ(countOf(log, infoLine("Plugin Msvc 3.1.4 loaded.")), 1u);
    EXPECT_EQ(countOf(log, infoLine("Plugin Example 1.1.0 loaded.")), 1u);

    sq::VM* v = scriptHost::createVM();
    EXPECT_EQ(sq::callTableFunction(v, "Msvc", "Add", {sq::integerValue(2), sq::integerValue(3)}).value,
              sq::integerValue(5));
    EXPECT_EQ(sq::callTableFunction(v, "Example", "Greet", {sq::stringValue("both")}).value,
              sq::stringValue("Hello, both! (greeting 1)"));
    ASSERT_EQ(probe("MsvcPlugin.dll", "sections 2 2"), "2 2 heap=2 foreign=0 faults=0");
    ASSERT_EQ(saves::save(3).result, gamemap::saveSucceeded);
    ASSERT_EQ(probe("MsvcPlugin.dll", "sections 0 0"), "0 0 heap=-2 foreign=0 faults=0");
    ASSERT_EQ(saves::load(3).result, gamemap::loadSucceeded);
    EXPECT_EQ(probe("MsvcPlugin.dll", "sections"), "2 2" + clean);
    EXPECT_EQ(game.logLines().back(), infoLine("[Example] 1 greetings so far in this game"));
    EXPECT_EQ(live::problems(), std::vector<std::string>{});
    EXPECT_EQ(saves::problems(), std::vector<std::string>{});
}

} // namespace
} // namespace hxza::e2e
