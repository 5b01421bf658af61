// Plug-ins in the game's plugins folder: what start-up does with each file there, and the SDK's
// example plug-in at work.

#include "SaveTest.h"
#include "ScriptTest.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace hxza::e2e {
namespace {

// A file in the plugins folder, beside the plug-in Foo, and the lines start-up logs for it.
struct PluginFile {
    const char* file;  // in the plugins folder
    const char* built; // the test plug-in copied there; nullptr: a text file
    std::vector<std::string> lines;
    bool starts;       // it loads and starts; otherwise the summary counts it refused
};

std::ostream& operator<<(std::ostream& out, const PluginFile& file) {
    return out << file.file;
}

const std::vector<std::string> fooLines = {
    infoLine("Foo: getPlugin"),
    infoLine("Foo: getInfo"),
    infoLine("Plugin Foo 1.2.3 loaded."),
    infoLine("Foo: onLoad starts"),
    infoLine("Foo: onLoad returns"),
};

const PluginFile pluginFiles[] = {
    {"BarPlugin.dll",
     "BarPlugin.dll",
     {infoLine("Bar: getPlugin"), infoLine("Bar: getInfo"), infoLine("Plugin Bar 4.5.6 loaded."),
      infoLine("Bar: onLoad starts"), infoLine("Bar: onLoad returns")},
     true},
    {"readme.txt",
     nullptr,
     {errorLine("Failed to load plugin readme.txt"), loadFailureLine("readme.txt", ERROR_BAD_EXE_FORMAT)},
     false},
    // Linked against a library that exists nowhere, directly or through one that is there.
    {"MissingImportPlugin.dll",
     "MissingImportPlugin.dll",
     {errorLine("Failed to load plugin MissingImportPlugin.dll"),
      loadFailureLine("MissingImportPlugin.dll", ERROR_MOD_NOT_FOUND,
                      ": it needs HXZAMissingLibrary.dll, which cannot be found")},
     false},
    {"NestedImportPlugin.dll",
     "NestedImportPlugin.dll",
     {errorLine("Failed to load plugin NestedImportPlugin.dll"),
      loadFailureLine("NestedImportPlugin.dll", ERROR_MOD_NOT_FOUND,
                      ": it needs HXZAMiddleLibrary.dll, which needs HXZAMissingLibrary.dll, which cannot be found")},
     false},
    {"NoEntryPlugin.dll",
     "NoEntryPlugin.dll",
     {errorLine("Failed to find 'getPlugin' function for plugin NoEntryPlugin.dll")},
     false},
    {"NullPlugin.dll",
     "NullPlugin.dll",
     {infoLine("Null: getPlugin"), errorLine("Plugin NullPlugin.dll returned no plugin object, skipped")},
     false},
    {"ThrowingGetPlugin.dll",
     "ThrowingGetPlugin.dll",
     {infoLine("ThrowingGetPlugin: getPlugin"),
      errorLine("Plugin ThrowingGetPlugin.dll failed to start: getPlugin failed on purpose")},
     false},
    {"ThrowingGetInfo.dll",
     "ThrowingGetInfo.dll",
     {infoLine("ThrowingGetInfo: getPlugin"), infoLine("ThrowingGetInfo: getInfo"),
      errorLine("Plugin ThrowingGetInfo.dll failed to start: getInfo failed on purpose")},
     false},
    {"ThrowingOnLoad.dll",
     "ThrowingOnLoad.dll",
     {infoLine("ThrowingOnLoad: getPlugin"), infoLine("ThrowingOnLoad: getInfo"),
      infoLine("Plugin ThrowingOnLoad 0.0.1 loaded."), infoLine("ThrowingOnLoad: onLoad starts"),
      errorLine("Plugin ThrowingOnLoad.dll failed to start: onLoad failed on purpose")},
     false},
};

class PluginLoadingTest : public LoaderTest, public ::testing::WithParamInterface<PluginFile> {};

// Each file's lines come as one block, in directory-listing order: the loader finishes with one
// file (the plug-in's onLoad has returned) before it turns to the next. Failures are skipped and
// start-up goes on.
TEST_P(PluginLoadingTest, EachFileIsHandledInListingOrderAndStartupCarriesOn) {
    const PluginFile& other = GetParam();
    installPlugin(game, "FooPlugin.dll");
    if (other.built != nullptr) {
        installPlugin(game, other.built, other.file);
    } else {
        game.writeFile(std::filesystem::path("plugins") / other.file, "not a library\n");
    }
    const std::map<std::string, std::vector<std::string>> linesOf = {{"FooPlugin.dll", fooLines},
                                                                     {other.file, other.lines}};

    game.startLoader();

    std::vector<std::string> expected = {infoLine("Loading plugins...")};
    for (const auto& entry : std::filesystem::directory_iterator(game.folder() / "plugins")) {
        const auto& lines = linesOf.at(entry.path().filename().string());
        expected.insert(expected.end(), lines.begin(), lines.end());
    }
    // Foo and the other file, loaded or refused.
    expected.push_back(summaryLine({.pluginsLoaded = other.starts ? 2u : 1u, .pluginsRefused = other.starts ? 0u : 1u}));
    expected.push_back(infoLine("HXZAModLoader initialized!"));
    const auto log = startupTimeHidden(game.logLines());
    const std::size_t start = indexOf(log, expected.front());
    ASSERT_LT(start, log.size());
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(start), log.end()), expected);
    EXPECT_EQ(GetModuleHandleA("NoEntryPlugin.dll"), nullptr) << "a library without getPlugin was left loaded";
}

INSTANTIATE_TEST_SUITE_P(Files, PluginLoadingTest, ::testing::ValuesIn(pluginFiles),
                         [](const ::testing::TestParamInfo<PluginFile>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// A file name outside ASCII that the system's code page can spell still names the plug-in.
using PluginFileNameTest = LoaderTest;
TEST_F(PluginFileNameTest, ANameOutsideAsciiInTheCodePageLoads) {
    game.makeFolder("plugins");
    std::filesystem::copy_file(refhost::Scenario::programFolder() / "FooPlugin.dll",
                               game.folder() / "plugins" / std::filesystem::path(L"Pl\u00FCgin.dll"));
    game.startLoader();
    EXPECT_EQ(countOf(game.logLines(), infoLine("Plugin Foo 1.2.3 loaded.")), 1u);
}

// The SDK's example plug-in: its script function greets and counts, the count goes into its own
// versioned cosave section, and a load brings the count of that save back.
class ExamplePluginTest : public LoaderTest {};

TEST_F(ExamplePluginTest, GreetsFromScriptsAndKeepsItsCountWithEachSave) {
    live::install();
    saves::install(game.folder() / "save");
    installPlugin(game, "ExamplePlugin.dll");
    game.startLoader();
    sq::VM* v = scriptHost::createVM();
    const auto greet = [&](std::vector<sq::ScriptValue> arguments, const std::string& greeting) {
        const sq::CallOutcome outcome = sq::callTableFunction(v, "Example", "Greet", arguments);
        EXPECT_EQ(outcome.result, 0) << outcome.error;
        EXPECT_EQ(outcome.value, sq::stringValue(greeting));
        EXPECT_EQ(game.logLines().back(), infoLine("[Example] " + greeting));
    };

    greet({sq::stringValue("you")}, "Hello, you! (greeting 1)");
    greet({}, "Hello, stranger! (greeting 2)"); // no name: "" reaches the native
    greet({sq::integerValue(42), sq::stringValue("extra")}, "Hello, 42! (greeting 3)");
    ASSERT_EQ(saves::save(2).result, gamemap::saveSucceeded);
    greet({sq::stringValue("again")}, "Hello, again! (greeting 4)");

    const Cosave cosave = parseCosave(fileBytes(saves::file("cosave_0002.bin")));
    const auto section = std::find_if(cosave.sections.begin(), cosave.sections.end(),
                                      [](const CosaveSection& s) { return s.name == "exampleGreetings"; });
    ASSERT_NE(section, cosave.sections.end());
    EXPECT_EQ(section->payload, (Bytes{1, 0, 0, 0, 3, 0, 0, 0})) << "version 1, then the count";

    ASSERT_EQ(saves::load(2).result, gamemap::loadSucceeded);
    EXPECT_EQ(game.logLines().back(), infoLine("[Example] 3 greetings so far in this game"));
    greet({sq::stringValue("you")}, "Hello, you! (greeting 4)");
    const auto log = game.logLines();
    EXPECT_EQ(countOf(log, infoLine("Plugin Example 1.0.0 loaded.")), 1u);
    EXPECT_EQ(countOf(log, infoLine("[Example] ready: try Example.Greet(\"you\") in a script.")), 1u);
}

} // namespace
} // namespace hxza::e2e
