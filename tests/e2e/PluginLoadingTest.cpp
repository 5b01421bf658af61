// Plug-ins in the game's plugins folder: what start-up does with each file there, and the SDK's
// example plug-in at work.

#include "SaveTest.h"
#include "ScriptTest.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace hxza::e2e {
namespace {

// What start-up's summary counts a file in the plugins folder as.
enum class Outcome {
    Starts,   // a plug-in loaded
    Refused,  // a plug-in refused, or one that failed to start
    NoPlugin, // not a .dll file: not counted
};

// A file in the plugins folder, beside the plug-in Foo, and the lines start-up logs for it.
struct PluginFile {
    const char* file;  // in the plugins folder
    const char* built; // the test plug-in copied there; nullptr: a text file
    std::vector<std::string> lines;
    Outcome outcome;
};

std::ostream& operator<<(std::ostream& out, const PluginFile& file) {
    return out << file.file;
}

// The line that says which C++ ABI a plug-in file was judged to be built for, and how.
std::string abiLine(const std::string& file, const std::string& abi, const std::string& evidence) {
    return infoLine(file + ": built for the " + abi + " C++ ABI (" + evidence + ")");
}
std::string markedGnu(const std::string& file) {
    return abiLine(file, "GNU (MinGW)", "marked by the SDK");
}

// "<major>.<minor>" of the linker that made a built file, as its optional header says: what
// "{linker}" in an expected line stands for.
std::string linkerVersionOf(const std::string& built) {
    const Bytes file = fileBytes(refhost::Scenario::programFolder() / built);
    const std::size_t optional = readAt<std::uint32_t>(file, 0x3C) + 4 + 20;
    return std::to_string(file.at(optional + 2)) + "." + std::to_string(file.at(optional + 3));
}

// The lines of an MSVC test plug-in that starts (tests/plugins/msvc/MsvcPlugin.cpp).
std::vector<std::string> msvcLines(const std::string& file, const std::string& name, const std::string& evidence) {
    return {abiLine(file, "MSVC", evidence), infoLine("Plugin " + name + " 3.1.4 loaded."),
            infoLine("Function this.Msvc.Add registered"), infoLine("Function this.Msvc.Join registered"),
            infoLine("[" + name + "] started")};
}

const std::vector<std::string> fooLines = {
    markedGnu("FooPlugin.dll"),
    infoLine("Foo: getPlugin"),
    infoLine("Foo: getInfo"),
    infoLine("Plugin Foo 1.2.3 loaded."),
    infoLine("Foo: onLoad starts"),
    infoLine("Foo: onLoad returns"),
};

const PluginFile pluginFiles[] = {
    {"BarPlugin.dll",
     "BarPlugin.dll",
     {markedGnu("BarPlugin.dll"), infoLine("Bar: getPlugin"), infoLine("Bar: getInfo"), infoLine("Plugin Bar 4.5.6 loaded."),
      infoLine("Bar: onLoad starts"), infoLine("Bar: onLoad returns")},
     Outcome::Starts},
    // Not a DLL: authors and players put these beside plug-ins.
    {"readme.txt", nullptr, {infoLine("Skipped readme.txt in plugins: not a .dll file, so not a plug-in.")}, Outcome::NoPlugin},
    {"FooPlugin.pdb", nullptr, {infoLine("Skipped FooPlugin.pdb in plugins: not a .dll file, so not a plug-in.")},
     Outcome::NoPlugin},
    {"FooPlugin.dll.debug", nullptr,
     {infoLine("Skipped FooPlugin.dll.debug in plugins: not a .dll file, so not a plug-in.")},
     Outcome::NoPlugin},
    // A DLL in any case, also one that is no library.
    {"LOUD.DLL", "BarPlugin.dll",
     {markedGnu("LOUD.DLL"), infoLine("Bar: getPlugin"), infoLine("Bar: getInfo"), infoLine("Plugin Bar 4.5.6 loaded."),
      infoLine("Bar: onLoad starts"), infoLine("Bar: onLoad returns")},
     Outcome::Starts},
    {"text.dll",
     nullptr,
     {errorLine("Failed to load plugin text.dll"), loadFailureLine("text.dll", ERROR_BAD_EXE_FORMAT)},
     Outcome::Refused},
    // Linked against a library that exists nowhere, directly or through one that is there.
    {"MissingImportPlugin.dll",
     "MissingImportPlugin.dll",
     {markedGnu("MissingImportPlugin.dll"), errorLine("Failed to load plugin MissingImportPlugin.dll"),
      loadFailureLine("MissingImportPlugin.dll", ERROR_MOD_NOT_FOUND,
                      ": it needs HXZAMissingLibrary.dll, which cannot be found")},
     Outcome::Refused},
    {"NestedImportPlugin.dll",
     "NestedImportPlugin.dll",
     {markedGnu("NestedImportPlugin.dll"), errorLine("Failed to load plugin NestedImportPlugin.dll"),
      loadFailureLine("NestedImportPlugin.dll", ERROR_MOD_NOT_FOUND,
                      ": it needs HXZAMiddleLibrary.dll, which needs HXZAMissingLibrary.dll, which cannot be found")},
     Outcome::Refused},
    {"NoEntryPlugin.dll",
     "NoEntryPlugin.dll",
     // Not made with the SDK's entry macro, and importing nothing of the loader's: its linker tells.
     {abiLine("NoEntryPlugin.dll", "GNU (MinGW)", "linked by GNU ld {linker}"),
      errorLine("Failed to find 'getPlugin' function for plugin NoEntryPlugin.dll")},
     Outcome::Refused},
    {"NullPlugin.dll",
     "NullPlugin.dll",
     {markedGnu("NullPlugin.dll"), infoLine("Null: getPlugin"), errorLine("Plugin NullPlugin.dll returned no plugin object, skipped")},
     Outcome::Refused},
    {"ThrowingGetPlugin.dll",
     "ThrowingGetPlugin.dll",
     {markedGnu("ThrowingGetPlugin.dll"), infoLine("ThrowingGetPlugin: getPlugin"),
      errorLine("Plugin ThrowingGetPlugin.dll failed to start: getPlugin failed on purpose")},
     Outcome::Refused},
    {"ThrowingGetInfo.dll",
     "ThrowingGetInfo.dll",
     {markedGnu("ThrowingGetInfo.dll"), infoLine("ThrowingGetInfo: getPlugin"), infoLine("ThrowingGetInfo: getInfo"),
      errorLine("Plugin ThrowingGetInfo.dll failed to start: getInfo failed on purpose")},
     Outcome::Refused},
    {"ThrowingOnLoad.dll",
     "ThrowingOnLoad.dll",
     {markedGnu("ThrowingOnLoad.dll"), infoLine("ThrowingOnLoad: getPlugin"), infoLine("ThrowingOnLoad: getInfo"),
      infoLine("Plugin ThrowingOnLoad 0.0.1 loaded."), infoLine("ThrowingOnLoad: onLoad starts"),
      errorLine("Plugin ThrowingOnLoad.dll failed to start: onLoad failed on purpose")},
     Outcome::Refused},
    // Built for the MSVC ABI (tests/plugins/msvc): marked by the SDK, or told by what it imports.
    {"MsvcPlugin.dll", "MsvcPlugin.dll", msvcLines("MsvcPlugin.dll", "Msvc", "marked by the SDK"), Outcome::Starts},
    {"MsvcUnmarked.dll", "MsvcUnmarked.dll",
     msvcLines("MsvcUnmarked.dll", "MsvcUnmarked", "imports MSVC-decorated names from HXZAModLoader.dll"),
     Outcome::Starts},
    // A marker of an ABI the loader does not know: never loaded, so never called.
    {"MsvcUnknownAbi.dll",
     "MsvcUnknownAbi.dll",
     {errorLine("Plugin MsvcUnknownAbi.dll refused: its ABI marker says 'arm64ec', an ABI this loader does not know; "
                "it is not loaded.")},
     Outcome::Refused},
};

class PluginLoadingTest : public LoaderTest, public ::testing::WithParamInterface<PluginFile> {};

// Each file's lines come as one block, in the order of the files' names compared
// case-insensitively: the loader finishes with one file (the plug-in's onLoad has returned)
// before it turns to the next. Failures are skipped and start-up goes on.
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
    // The names here are letters and dots only: in lower case they sort as Windows lists them.
    std::map<std::string, std::string> byLowerCase;
    for (const auto& [file, lines] : linesOf) {
        std::string lower = file;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        byLowerCase[lower] = file;
    }
    for (const auto& [lower, file] : byLowerCase) {
        for (std::string line : linesOf.at(file)) {
            if (const std::size_t at = line.find("{linker}"); at != std::string::npos) {
                line.replace(at, 8, linkerVersionOf(file));
            }
            expected.push_back(line);
        }
    }
    // Foo and the other file, loaded or refused.
    expected.push_back(summaryLine({.pluginsLoaded = other.outcome == Outcome::Starts ? 2u : 1u,
                                    .pluginsRefused = other.outcome == Outcome::Refused ? 1u : 0u}));
    expected.push_back(infoLine("HXZAModLoader initialized!"));
    const auto log = startupTimeHidden(game.logLines());
    const std::size_t start = indexOf(log, expected.front());
    ASSERT_LT(start, log.size());
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(start), log.end()), expected);
    EXPECT_EQ(GetModuleHandleA("NoEntryPlugin.dll"), nullptr) << "a library without getPlugin was left loaded";
    EXPECT_EQ(GetModuleHandleA("MsvcUnknownAbi.dll"), nullptr) << "a refused plug-in was loaded";
}

INSTANTIATE_TEST_SUITE_P(Files, PluginLoadingTest, ::testing::ValuesIn(pluginFiles),
                         [](const ::testing::TestParamInfo<PluginFile>& info) {
                             // "BarPlugin.dll" -> BarPlugin, "FooPlugin.pdb" -> FooPlugin_pdb
                             std::string name = info.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             for (const std::string plain : {"_dll", "_txt"}) {
                                 if (name.size() > plain.size() && name.ends_with(plain)) {
                                     name.resize(name.size() - plain.size());
                                 }
                             }
                             return name;
                         });

// A plug-in's own DLLs go into its own folder, plugins/<its name>/: the loader puts that folder on
// the DLL search path while it loads the plug-in, so Windows finds them there, and their own
// imports too; when one is missing, the loader's explanation looks there as Windows did. The
// game's own DLL directory is as it was afterwards.
struct OwnFolderCase {
    const char* name;
    bool folder;                        // plugins/OwnLibraryPlugin/ exists
    std::vector<const char*> libraries; // what it holds
    std::vector<std::string> lines;     // after "Loading plugins..."
    bool starts;                        // the plug-in loads and starts; otherwise it is refused
};

const OwnFolderCase ownFolderCases[] = {
    {"TheLibraryAndWhatItNeeds",
     true,
     {"HXZAOwnLibrary.dll", "HXZAOwnCore.dll"},
     {infoLine("OwnLibrary: getPlugin"), infoLine("OwnLibrary: getInfo"), infoLine("Plugin OwnLibrary 0.0.1 loaded."),
      infoLine("OwnLibrary: onLoad starts"), infoLine("OwnLibrary: onLoad returns")},
     true},
    {"TheLibraryWithoutWhatItNeeds",
     true,
     {"HXZAOwnLibrary.dll"},
     {errorLine("Failed to load plugin OwnLibraryPlugin.dll"),
      loadFailureLine("OwnLibraryPlugin.dll", ERROR_MOD_NOT_FOUND,
                      ": it needs HXZAOwnLibrary.dll, which needs HXZAOwnCore.dll, which cannot be found")},
     false},
    {"AnEmptyFolder",
     true,
     {},
     {errorLine("Failed to load plugin OwnLibraryPlugin.dll"),
      loadFailureLine("OwnLibraryPlugin.dll", ERROR_MOD_NOT_FOUND,
                      ": it needs HXZAOwnLibrary.dll, which cannot be found")},
     false},
    {"NoFolder",
     false,
     {},
     {errorLine("Failed to load plugin OwnLibraryPlugin.dll"),
      loadFailureLine("OwnLibraryPlugin.dll", ERROR_MOD_NOT_FOUND,
                      ": it needs HXZAOwnLibrary.dll, which cannot be found")},
     false},
};

std::ostream& operator<<(std::ostream& out, const OwnFolderCase& c) {
    return out << c.name;
}

class OwnLibraryFolderTest : public LoaderTest, public ::testing::WithParamInterface<OwnFolderCase> {};

TEST_P(OwnLibraryFolderTest, HoldsTheDllsThePluginNeeds) {
    const OwnFolderCase& c = GetParam();
    installPlugin(game, "OwnLibraryPlugin.dll");
    if (c.folder) {
        game.makeFolder("plugins/OwnLibraryPlugin");
    }
    for (const char* library : c.libraries) {
        installOwnLibrary(game, "plugins/OwnLibraryPlugin", library);
    }
    game.makeFolder("host-dlls");
    const std::wstring hostDirectory = (game.folder() / "host-dlls").wstring();
    ASSERT_TRUE(SetDllDirectoryW(hostDirectory.c_str()));

    game.startLoader();

    std::vector<std::string> expected = {infoLine("Loading plugins...")};
    if (c.folder) {
        // Named before the plug-in: its name is the plug-in's without ".dll".
        expected.push_back(
            infoLine("Folder OwnLibraryPlugin in plugins: the DLL folder of OwnLibraryPlugin.dll, not loaded as plug-ins."));
    }
    expected.push_back(infoLine("OwnLibraryPlugin.dll: built for the GNU (MinGW) C++ ABI (marked by the SDK)"));
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back(summaryLine({.pluginsLoaded = c.starts ? 1u : 0u, .pluginsRefused = c.starts ? 0u : 1u}));
    expected.push_back(infoLine("HXZAModLoader initialized!"));
    const auto log = startupTimeHidden(game.logLines());
    const std::size_t start = indexOf(log, expected.front());
    ASSERT_LT(start, log.size());
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(start), log.end()), expected);
    wchar_t directory[MAX_PATH] = {};
    ASSERT_LT(GetDllDirectoryW(MAX_PATH, directory), DWORD{MAX_PATH});
    EXPECT_EQ(std::wstring(directory), hostDirectory) << "the game's DLL directory afterwards";
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnLibraryFolderTest, ::testing::ValuesIn(ownFolderCases),
                         [](const ::testing::TestParamInfo<OwnFolderCase>& info) { return info.param.name; });

// A file name outside ASCII that the system's code page can spell still names the plug-in.
using PluginFileNameTest = LoaderTest;
TEST_F(PluginFileNameTest, ANameOutsideAsciiInTheCodePageLoads) {
    game.makeFolder("plugins");
    std::filesystem::copy_file(refhost::Scenario::programFolder() / "FooPlugin.dll",
                               game.folder() / "plugins" / std::filesystem::path(L"Pl\u00FCgin.dll"));
    game.startLoader();
    EXPECT_EQ(countOf(game.logLines(), infoLine("Plugin Foo 1.2.3 loaded.")), 1u);
}

// The SDK's example plug-in: its script function greets and counts, a left-out name greets the
// last name again, the count and the last name go into its own versioned cosave section, and a
// load brings both back from that save.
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
    greet({}, "Hello, you! (greeting 2)"); // no name: the last one again
    greet({sq::nullValue()}, "Hello, stranger! (greeting 3)");
    greet({sq::integerValue(42), sq::stringValue("extra")}, "Hello, 42! (greeting 4)");
    ASSERT_EQ(saves::save(2).result, gamemap::saveSucceeded);
    greet({sq::stringValue("again")}, "Hello, again! (greeting 5)");

    const Cosave cosave = parseCosave(fileBytes(saves::file("cosave_0002.bin")));
    const auto section = std::find_if(cosave.sections.begin(), cosave.sections.end(),
                                      [](const CosaveSection& s) { return s.name == "exampleGreetings"; });
    ASSERT_NE(section, cosave.sections.end());
    EXPECT_EQ(section->payload, (Bytes{2, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, '4', '2'}))
        << "version 2, the count, then the last name's length and bytes";

    ASSERT_EQ(saves::load(2).result, gamemap::loadSucceeded);
    EXPECT_EQ(game.logLines().back(), infoLine("[Example] 4 greetings so far in this game"));
    greet({}, "Hello, 42! (greeting 5)");
    const auto log = game.logLines();
    EXPECT_EQ(countOf(log, infoLine("Plugin Example 1.1.0 loaded.")), 1u);
    EXPECT_EQ(countOf(log, infoLine("[Example] ready: try Example.Greet(\"you\") in a script.")), 1u);
}

} // namespace
} // namespace hxza::e2e
