// hxza-run (tools/run), the game stand-in for plug-in authors, run as an author runs it: a game
// folder holding the loader and a plug-in, commands on the command line and in a command file.
// EchoPlugin.dll's Echo.Back hands every value back through the game's VM as it came; Echo.Throw
// and the reader and writer of its section "echoKept" fail the way a plug-in's code fails.

#include "LoaderTest.h"
#include "ScriptTest.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace hxza::e2e {
namespace {

namespace fs = std::filesystem;

// One command-line argument as Windows programs split the command line: quoted, with quotes and
// the backslashes before them escaped.
std::string argument(const std::string& text) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : text) {
        if (c == '\\') {
            ++backslashes;
        } else {
            quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            backslashes = 0;
        }
        quoted += c;
    }
    return quoted.append(backslashes, '\\') + "\"";
}

class RunToolTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        fs::copy_file(refhost::Scenario::programFolder() / "HXZAModLoader.dll", game.folder() / "HXZAModLoader.dll");
        installPlugin(game, "EchoPlugin.dll");
    }

    // hxza-run with the game folder and then `commands`, each one argument.
    ToolRun run(const std::vector<std::string>& commands, const std::string& options = {},
                DWORD timeoutMs = defaultChildTimeoutMs) const {
        std::string arguments = options + " " + quotedArgument(game.folder());
        for (const std::string& command : commands) {
            arguments += " " + argument(command);
        }
        return runTool("hxza-run.exe", arguments, {}, timeoutMs);
    }

    // What hxza-run printed itself: its result lines, without the loader's log lines.
    static std::vector<std::string> resultLines(const ToolRun& run) {
        std::vector<std::string> lines;
        for (const std::string& line : refhost::linesOf(run.output)) {
            if (!line.starts_with("[")) {
                lines.push_back(line);
            }
        }
        return lines;
    }
};

// Each literal as typed, and as hxza-run writes it in the call and prints the value back.
struct ValueCase {
    const char* typed;
    const char* printed;
};

TEST_F(RunToolTest, ValuesGoThroughTheGamesVmAndPrintAsLiterals) {
    const ValueCase cases[] = {
        {"null", "null"},
        {"true", "true"},
        {"false", "false"},
        {"42", "42"},
        {"-7", "-7"},
        {"+7", "7"},
        {"0x1F", "31"},
        {"0xFFFFFFFFFFFFFFFF", "-1"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"1.5", "1.5"},
        {"3.0", "3.0"},
        {"-2e3", "-2000.0"},
        {"0.1", "0.1"},
        {"1e30", "1e+30"},
        {R"("you")", R"("you")"},
        {R"("")", R"("")"},
        {R"("a\tb \"q\" \\ \x41\x7f")", R"("a\tb \"q\" \\ A\x7F")"},
    };
    // The calls come from a command file, as an author keeps a session: comments, blank lines
    // and Windows line ends among them.
    std::string file = "# every kind of literal\r\n\r\n";
    std::vector<std::string> expected;
    for (const ValueCase& c : cases) {
        file += std::string("Echo.Back( ") + c.typed + " )   # as typed\r\n";
        expected.push_back(std::string("Echo.Back(") + c.printed + ") -> " + c.printed);
    }
    game.writeFile("session.txt", file);
    // A command on the command line after the file runs after the file's commands.
    const ToolRun result = run({"Echo.NewTable()", "Echo.Back()"}, "-f " + quotedArgument(game.folder() / "session.txt"));
    expected.push_back("Echo.NewTable() -> (table)");
    expected.push_back("Echo.Back() -> null");

    EXPECT_EQ(result.exitCode, 0u) << result.output;
    EXPECT_EQ(resultLines(result), expected) << result.output;
}

// A command that fails says so on its line; the others still run, and the exit code tells.
TEST_F(RunToolTest, AFailedCommandIsReportedAndTheRunGoesOn) {
    const ToolRun result = run({"Nope.Call()", "Echo.Missing(1)", R"(Echo.Fail("it broke"))", "load 7", "Echo.Back(1)"});
    EXPECT_EQ(result.exitCode, 1u) << result.output;
    EXPECT_EQ(resultLines(result),
              (std::vector<std::string>{
                  "Nope.Call() failed: the VM has no table Nope",
                  "Echo.Missing(1) failed: the table Echo has no function Missing",
                  R"(Echo.Fail("it broke") failed: it broke)",
                  "load 7 -> failed (result 3, the game's load failed): slot 7 is empty, the save folder has no 0007.bin",
                  "Echo.Back(1) -> 1",
              }))
        << result.output;
}

// A save or load that fails says why: the first error the loader logged meanwhile.
TEST_F(RunToolTest, AFailedSaveOrLoadSaysWhy) {
    // Slot 5 holds a slot data file and a cosave that is none.
    game.writeFile("save/0005.bin", std::string(64, '\x5A'));
    game.writeFile("save/cosave_0005.bin", std::string("NOPE") + std::string(60, '\0'));
    const ToolRun result = run({"load 5", R"(Echo.Keep("throw on save"))", "save 2", R"(Echo.Keep(""))", "save 2"});
    EXPECT_EQ(result.exitCode, 1u) << result.output;
    const std::vector<std::string> lines = resultLines(result);
    ASSERT_EQ(lines.size(), 5u) << result.output;
    const std::string loadFailed = "load 5 -> failed (result 3, the game's load failed): Cosave ";
    EXPECT_TRUE(lines[0].starts_with(loadFailed)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(R"(cosave_0005.bin is damaged: it does not begin with "AZXH"; the slot is not loaded.)"))
        << lines[0];
    // The save's reason is the first error line the loader logged during it.
    const std::string saveFailed = "save 2 -> failed (result 5, the game's save failed): ";
    ASSERT_TRUE(lines[2].starts_with(saveFailed)) << lines[2];
    const std::vector<std::string> printed = refhost::linesOf(result.output);
    const std::size_t kept = indexOf(printed, lines[1]);
    const auto firstError = std::find_if(printed.begin() + kept, printed.end(),
                                         [](const std::string& line) { return line.starts_with("[   error] "); });
    ASSERT_NE(firstError, printed.end()) << result.output;
    EXPECT_EQ(lines[2], saveFailed + firstError->substr(11)) << result.output;
    EXPECT_NE(lines[2].find("echoKept"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[4], "save 2 -> saved (result 2, success)");
}

// A call can state the result it must give; a different one fails the run, a value of another
// type included.
TEST_F(RunToolTest, AnExpectedResultThatDiffersFailsTheRun) {
    const ToolRun passing = run({"Echo.Back(69) == 69", R"(Echo.Back("a b") == "a b")", "Echo.Back() == null"});
    EXPECT_EQ(passing.exitCode, 0u) << passing.output;
    EXPECT_EQ(resultLines(passing), (std::vector<std::string>{
                                        "Echo.Back(69) == 69 -> as expected",
                                        R"(Echo.Back("a b") == "a b" -> as expected)",
                                        "Echo.Back() == null -> as expected",
                                    }))
        << passing.output;

    const ToolRun failing = run({"Echo.Back(69) == 68", "Echo.Back(69) == 69.0", "Echo.Back(true) == 1",
                                 "Echo.Missing() == 1", "Echo.Back(2) == 2"});
    EXPECT_EQ(failing.exitCode, 1u) << failing.output;
    EXPECT_EQ(resultLines(failing), (std::vector<std::string>{
                                        "Echo.Back(69) == 68 failed: the result is 69",
                                        "Echo.Back(69) == 69.0 failed: the result is 69",
                                        "Echo.Back(true) == 1 failed: the result is true",
                                        "Echo.Missing() == 1 failed: the table Echo has no function Missing",
                                        "Echo.Back(2) == 2 -> as expected",
                                    }))
        << failing.output;
}

// With --strict, whatever the loader logs at error fails the run, with a line that says during
// which step; without it, the same run passes. A failed command fails the run either way.
struct StrictCase {
    const char* name;
    std::vector<std::string> commands;
    const char* patchFile;  // written to patches/ when not null
    const char* pluginFile; // a file put into plugins/ when not null
    DWORD exitCode;         // with --strict
    const char* says;       // with --strict
};

TEST_F(RunToolTest, StrictFailsTheRunOnEveryErrorTheLoaderLogs) {
    const StrictCase cases[] = {
        {"a rejected patch line", {"Echo.Back(1)"}, "0x19AA70=90 9\n", nullptr, 2,
         "hxza-run: --strict: the loader logged 1 error during the game's start-up"},
        {"a refused plug-in", {"Echo.Back(1)"}, nullptr, "broken.dll", 2, "during the game's start-up"},
        {"a throwing native", {R"(Echo.Throw("boom"))", "Echo.Back(1)"}, nullptr, nullptr, 2,
         R"(hxza-run: --strict: the loader logged 1 error during Echo.Throw("boom"))"},
        {"a throwing section reader", {R"(Echo.Keep("throw"))", "save 4", "load 4"}, nullptr, nullptr, 2,
         "hxza-run: --strict: the loader logged 1 error during load 4"},
        {"a failed command", {"load 9", "Echo.Back(1)"}, nullptr, nullptr, 1, "load 9 -> failed"},
        {"nothing wrong", {"Echo.Back(1)", "save 4", "load 4", "newvm", "frames 2"}, nullptr, nullptr, 0,
         "frames 2 -> "},
    };
    for (const StrictCase& c : cases) {
        fs::remove_all(game.folder() / "patches");
        fs::remove_all(game.folder() / "save");
        fs::remove(game.folder() / "plugins" / "broken.dll");
        if (c.patchFile != nullptr) {
            game.writeFile("patches/bad.txt", c.patchFile);
        }
        if (c.pluginFile != nullptr) {
            game.writeFile(fs::path("plugins") / c.pluginFile, "not a library\n");
        }
        const ToolRun strict = run(c.commands, "--strict");
        EXPECT_EQ(strict.exitCode, c.exitCode) << c.name << ":\n" << strict.output;
        EXPECT_NE(strict.output.find(c.says), std::string::npos) << c.name << ":\n" << strict.output;
        if (c.exitCode == 0) {
            EXPECT_EQ(strict.output.find("hxza-run: --strict"), std::string::npos) << c.name << ":\n" << strict.output;
        }
    }

    // Every one of those errors at once, without --strict: the commands succeed, so does the run.
    game.writeFile("patches/bad.txt", "0x19AA70=90 9\n");
    game.writeFile("plugins/broken.dll", "not a library\n");
    const ToolRun lenient = run({R"(Echo.Throw("boom"))", R"(Echo.Keep("throw"))", "save 4", "load 4"});
    EXPECT_EQ(lenient.exitCode, 0u) << lenient.output;
    EXPECT_EQ(lenient.output.find("hxza-run: --strict"), std::string::npos) << lenient.output;
    EXPECT_GE(countOf(refhost::linesOf(lenient.output), "load 4 -> loaded (result 2, success)"), 1u) << lenient.output;
}

// The loader's heap: a cycle of calls, a save, a load, a new VM and frames leaves the loader
// holding what it held after the cycles before.
TEST_F(RunToolTest, ACycleLeavesTheLoadersHeapAsItWas) {
    std::string file;
    for (int cycle = 1; cycle <= 12; ++cycle) {
        file += "Echo.Back(\"cycle\")\nModLoader.SetFlag(\"run\", 5)\nsave 1\nload 1\nnewvm\nframes 2\n";
        if (cycle == 3 || cycle == 12) {
            file += "memory\n";
        }
    }
    game.writeFile("cycles.txt", file);
    const ToolRun result = run({}, "-f " + quotedArgument(game.folder() / "cycles.txt"));
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    std::vector<std::string> heaps;
    for (const std::string& line : resultLines(result)) {
        if (line.starts_with("memory -> the loader holds ")) {
            heaps.push_back(line.substr(0, line.find(';'))); // the loader's part: blocks and bytes
        }
    }
    ASSERT_EQ(heaps.size(), 2u) << result.output;
    EXPECT_EQ(heaps[1], heaps[0]) << result.output;
    EXPECT_NE(heaps[0], "memory -> the loader holds 0 heap blocks of 0 bytes") << "nothing was counted";
}

// The loader's own state across a save and a load, the game speed across frames, and a second VM
// that receives every table again.
TEST_F(RunToolTest, PlaysSavesLoadsFramesAndNewVms) {
    game.writeConfig("[Patches]\nSpeedup = 2.0\n");
    const ToolRun result = run({R"(ModLoader.SetFlag("run", 5))", "save 2", R"(ModLoader.ClearFlag("run", 5))",
                                "load 2", R"(ModLoader.GetFlag("run", 5))", "frames 3", "newvm",
                                R"(ModLoader.GetFlag("run", 5))"});
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    EXPECT_EQ(resultLines(result), (std::vector<std::string>{
                                       R"(ModLoader.SetFlag("run", 5) -> null)",
                                       "save 2 -> saved (result 2, success)",
                                       R"(ModLoader.ClearFlag("run", 5) -> null)",
                                       "load 2 -> loaded (result 2, success)",
                                       R"(ModLoader.GetFlag("run", 5) -> true)",
                                       "frames 3 -> 0.100000 s of game time",
                                       "newvm -> a new Squirrel VM",
                                       R"(ModLoader.GetFlag("run", 5) -> true)",
                                   }))
        << result.output;
    // The loader's log came out as it went: its start-up before the first command's line. The
    // log file holds the same.
    const auto printed = refhost::linesOf(result.output);
    const std::size_t started = indexOf(printed, infoLine("HXZAModLoader initialized!"));
    EXPECT_LT(started, indexOf(printed, R"(ModLoader.SetFlag("run", 5) -> null)")) << result.output;
    EXPECT_EQ(countOf(printed, infoLine("Plugin Echo 1.0.0 loaded.")), 1u) << result.output;
    EXPECT_EQ(countOf(game.logLines(), infoLine("Plugin Echo 1.0.0 loaded.")), 1u);
    EXPECT_TRUE(fs::exists(game.folder() / "save" / "cosave_0002.bin"));
}

// A plug-in built with Visual Studio plays in hxza-run as in the game: its script functions, and
// its cosave sections across a save and a load.
TEST_F(RunToolTest, PlaysAPluginBuiltForTheMsvcAbi) {
    installPlugin(game, "MsvcPlugin.dll");
    const ToolRun result = run({"Msvc.Add(40, 2)", R"(Msvc.Join("left", "right"))", "save 1", "load 1"});
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    EXPECT_EQ(resultLines(result), (std::vector<std::string>{
                                       "Msvc.Add(40, 2) -> 42",
                                       R"(Msvc.Join("left", "right") -> "left+right")",
                                       "save 1 -> saved (result 2, success)",
                                       "load 1 -> loaded (result 2, success)",
                                   }))
        << result.output;
    const auto printed = refhost::linesOf(result.output);
    EXPECT_EQ(countOf(printed, infoLine("MsvcPlugin.dll: built for the MSVC C++ ABI (marked by the SDK)")), 1u)
        << result.output;
    EXPECT_EQ(countOf(printed, infoLine("Plugin Msvc 3.1.4 loaded.")), 1u) << result.output;
}

// A long session does not cost the stand-in memory either: many frames in one command, and VMs
// that follow each other, leave the process's private bytes about as they were (a frame's record
// of host calls, or a VM kept open, would add megabytes here).
TEST_F(RunToolTest, LongSessionsKeepTheProcessesMemory) {
    std::string session = "memory\nframes 100000\nmemory\n";
    for (int i = 0; i < 300; ++i) {
        session += "newvm\n";
    }
    game.writeFile("session.txt", session + "memory\n");
    const ToolRun result = run({}, "-f " + quotedArgument(game.folder() / "session.txt"));
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    std::vector<double> privateBytes;
    for (const std::string& line : refhost::linesOf(result.output)) {
        if (const std::size_t at = line.find("; the process has "); line.starts_with("memory -> ") && at != line.npos) {
            privateBytes.push_back(std::stod(line.substr(at + 17)));
        }
    }
    ASSERT_EQ(privateBytes.size(), 3u) << result.output;
    constexpr double slack = 1 << 20;
    EXPECT_LT(privateBytes[1], privateBytes[0] + slack) << "after frames 100000:\n" << result.output;
    EXPECT_LT(privateBytes[2], privateBytes[1] + slack) << "after 300 new VMs:\n" << result.output;
}

// A crash ends the run: the later commands never run, the exit code is 126, and the loader's crash
// report is in the game folder, naming the plug-in.
TEST_F(RunToolTest, ACrashEndsTheRunWithTheLoadersReport) {
    installPlugin(game, "CrashPlugin.dll");
    // The crash report's minidump takes Wine's dbghelp up to a minute on a loaded machine (the
    // test's time limit allows for it: tests/e2e/CMakeLists.txt).
    const ToolRun result = run({"Echo.Back(1)", "Crash.ReadNull()", "Echo.Back(2)"}, {}, 240'000);
    EXPECT_EQ(result.exitCode, 126u) << result.output;
    const std::vector<std::string> lines = resultLines(result);
    ASSERT_EQ(lines.size(), 2u) << result.output;
    EXPECT_EQ(lines[0], "Echo.Back(1) -> 1");
    EXPECT_TRUE(lines[1].starts_with("hxza-run: unhandled exception 0xC0000005 at ")) << lines[1];
    EXPECT_TRUE(lines[1].find("CrashPlugin.dll") != std::string::npos) << lines[1];
    std::vector<fs::path> reports;
    for (const auto& entry : fs::directory_iterator(game.folder())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("HXZAModLoader-crash-") && name.ends_with(".log")) {
            reports.push_back(entry.path());
        }
    }
    ASSERT_EQ(reports.size(), 1u) << result.output;
    std::ifstream report(reports[0]);
    std::ostringstream text;
    text << report.rdbuf();
    EXPECT_NE(text.str().find("CrashPlugin.dll"), std::string::npos) << text.str();
}

// A plug-in may load in hxza-run only because a DLL it needs lies where this machine's Windows
// looks (here PATH), which a player's game folder lacks: hxza-run warns of each such DLL, and of
// none that lies in the game folder or in the plug-in's own folder. The run itself goes on.
struct ImportPlaceCase {
    const char* name;
    const char* libraryIn; // where HXZAOwnLibrary.dll lies, below the game folder
    const char* coreIn;    // where HXZAOwnCore.dll, which it needs, lies
    std::vector<std::string> warnings;
};

std::ostream& operator<<(std::ostream& out, const ImportPlaceCase& c) {
    return out << c.name;
}

const std::string playersLack = ", which is not a Windows system DLL and is in neither the game folder nor "
                                "plugins\\OwnLibraryPlugin\\: a player's game will not find it (error 126)";

const ImportPlaceCase importPlaceCases[] = {
    {"InItsOwnFolder", "plugins/OwnLibraryPlugin", "plugins/OwnLibraryPlugin", {}},
    {"InTheGameFolder", ".", ".", {}},
    {"OnPath",
     "elsewhere",
     "elsewhere",
     {"hxza-run: warning: OwnLibraryPlugin.dll needs HXZAOwnLibrary.dll" + playersLack}},
    {"WhatItsOwnLibraryNeedsOnPath",
     "plugins/OwnLibraryPlugin",
     "elsewhere",
     {"hxza-run: warning: OwnLibraryPlugin.dll needs HXZAOwnLibrary.dll, which needs HXZAOwnCore.dll" + playersLack}},
};

class RunToolImportTest : public RunToolTest, public ::testing::WithParamInterface<ImportPlaceCase> {};

TEST_P(RunToolImportTest, WarnsOfDllsAPlayersGameWouldNotFind) {
    const ImportPlaceCase& c = GetParam();
    installPlugin(game, "OwnLibraryPlugin.dll");
    installOwnLibrary(game, c.libraryIn, "HXZAOwnLibrary.dll");
    installOwnLibrary(game, c.coreIn, "HXZAOwnCore.dll");
    // hxza-run inherits this PATH, as a compiler's folder on an author's PATH.
    const std::wstring elsewhere = (game.folder() / "elsewhere").wstring();
    wchar_t path[32767] = {};
    GetEnvironmentVariableW(L"PATH", path, 32767);
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (elsewhere + L";" + path).c_str()));

    const ToolRun result = run({"Echo.Back(1)"});

    EXPECT_EQ(result.exitCode, 0u) << result.output;
    std::vector<std::string> expected = c.warnings;
    expected.push_back("Echo.Back(1) -> 1");
    EXPECT_EQ(resultLines(result), expected) << result.output;
    EXPECT_EQ(countOf(refhost::linesOf(result.output), infoLine("Plugin OwnLibrary 0.0.1 loaded.")), 1u)
        << result.output;

    // As a check, a DLL players lack fails the run.
    const ToolRun strict = run({"Echo.Back(1)"}, "--strict");
    EXPECT_EQ(strict.exitCode, c.warnings.empty() ? 0u : 2u) << strict.output;
    EXPECT_EQ(countOf(resultLines(strict), "hxza-run: --strict: " + std::to_string(c.warnings.size()) +
                                               " plug-in import" + (c.warnings.size() == 1 ? "" : "s") +
                                               " a player's game would not find"),
              c.warnings.empty() ? 0u : 1u)
        << strict.output;
}

INSTANTIATE_TEST_SUITE_P(Places, RunToolImportTest, ::testing::ValuesIn(importPlaceCases),
                         [](const ::testing::TestParamInfo<ImportPlaceCase>& info) { return info.param.name; });

// A command line hxza-run cannot use starts no game: no loader, no log.
struct WrongCase {
    const char* name;
    std::string arguments; // after the game folder
    DWORD exitCode;
    const char* says;
};

TEST_F(RunToolTest, AWrongCommandLineStartsNoGame) {
    const std::string folder = quotedArgument(game.folder());
    const WrongCase cases[] = {
        {"no game folder", "", 3, "hxza-run: no GAME_DIR"},
        {"a command without its number", folder + " frames", 3,
         "hxza-run: command 'frames': column 7: expected a frame count"},
        {"an unclosed call", folder + " \"Echo.Back(1\"", 3, "column 12: expected ',' or ')' after an argument"},
        {"an unknown command", folder + " \"jump 3\"", 3, "unknown command 'jump'"},
        {"a bad literal", folder + " \"Echo.Back(yes)\"", 3, "column 11: 'yes' is no literal"},
        {"a command file that is missing", "-f missing.txt " + folder, 3, "cannot read the command file missing.txt"},
        {"an unknown option before the folder", "-x " + folder, 3, "hxza-run: unknown option -x"},
        {"an unknown option after it", folder + " --stric \"Echo.Back(1)\"", 3, "hxza-run: unknown option --stric"},
        {"an option after \"--\"", "-- " + folder + " --strict", 3,
         "hxza-run: command '--strict': column 1: expected a command"},
        {"a result without its value", folder + " \"Echo.Back(1) ==\"", 3, "column 16: expected the result after '=='"},
        {"a missing game folder", quotedArgument(game.folder() / "nowhere"), 4, "hxza-run: the game cannot start"},
    };
    for (const WrongCase& c : cases) {
        const ToolRun result = runTool("hxza-run.exe", c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ":\n" << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << c.name << ":\n" << result.output;
        EXPECT_FALSE(game.logExists()) << c.name;
    }
    fs::remove(game.folder() / "HXZAModLoader.dll");
    const ToolRun withoutLoader = run({"Echo.Back(1)"});
    EXPECT_EQ(withoutLoader.exitCode, 4u) << withoutLoader.output;
    EXPECT_NE(withoutLoader.output.find("no HXZAModLoader.dll in"), std::string::npos) << withoutLoader.output;

    const ToolRun help = runTool("hxza-run.exe", "--help");
    EXPECT_EQ(help.exitCode, 0u);
    EXPECT_TRUE(help.output.starts_with("Usage: hxza-run [--strict] [-f FILE] GAME_DIR [COMMAND...]")) << help.output;
}

} // namespace
} // namespace hxza::e2e
