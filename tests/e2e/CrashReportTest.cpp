// The crash report, end to end: hxza_crash.exe (CrashHost.cpp) starts the real loader in a game
// folder and crashes there; each test runs it as a child process and reads what the crash left
// beside HXZAModLoader.log.

#include "ScriptTest.h"
#include "ToolProcess.h"

#include <windows.h>
// After windows.h, which it builds on; only its record layouts are used.
#include <dbghelp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace hxza::e2e {
namespace {

namespace fs = std::filesystem;

// The bytes the patch-file scenario gives the game: its spare routine calls a helper 0x100 bytes
// on, and the helper reads address 0x10.
constexpr const char* faultPatch =
    "; The spare routine calls a helper, and the helper reads address 0x10.\n"
    "0x1000000=E8 FB 00 00 00 C3\n"
    "0x1000100=48 8B 04 25 10 00 00 00 C3\n";

// What the reference host's own filter, the one before the loader's, prints before it ends the
// process with exit code 126.
constexpr const char* hostFilterLine = "reference host: unhandled exception 0xC0000005";
constexpr DWORD hostFilterExitCode = 126;

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Index of the first line that starts with `prefix`, or lines.size().
std::size_t findLine(const std::vector<std::string>& lines, const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0) {
            return i;
        }
    }
    return lines.size();
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The offset of `symbol` in the built plug-in library, read without running the library.
std::uint64_t offsetInPlugin(const char* symbol, const char* file = "CrashPlugin.dll") {
    const fs::path library = refhost::Scenario::programFolder() / file;
    HMODULE module = LoadLibraryExW(library.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (module == nullptr) {
        ADD_FAILURE() << "cannot map " << library;
        return 0;
    }
    const auto address = reinterpret_cast<std::uint64_t>(reinterpret_cast<void*>(GetProcAddress(module, symbol)));
    const std::uint64_t offset = address - reinterpret_cast<std::uint64_t>(module);
    FreeLibrary(module);
    EXPECT_NE(address, 0u) << symbol;
    return offset;
}

// The offset after "<module>+0x" in `line`; none when the module is not named there.
std::optional<std::uint64_t> offsetIn(const std::string& line, const std::string& module) {
    const std::size_t at = line.find(module + "+0x");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::stoull(line.substr(at + module.size() + 3), nullptr, 16);
}

struct DumpedException {
    std::uint32_t code = 0;
    std::uint64_t address = 0;
};

// The exception stream of a minidump file, if it is one and has one.
std::optional<DumpedException> exceptionInDump(const std::string& dump) {
    MINIDUMP_HEADER header;
    if (dump.size() < sizeof header) {
        return std::nullopt;
    }
    std::memcpy(&header, dump.data(), sizeof header);
    if (std::memcmp(&header.Signature, "MDMP", 4) != 0) {
        return std::nullopt;
    }
    for (ULONG32 i = 0; i < header.NumberOfStreams; ++i) {
        MINIDUMP_DIRECTORY entry;
        const std::size_t at = header.StreamDirectoryRva + i * sizeof entry;
        if (at + sizeof entry > dump.size()) {
            return std::nullopt;
        }
        std::memcpy(&entry, dump.data() + at, sizeof entry);
        MINIDUMP_EXCEPTION_STREAM stream;
        if (entry.StreamType != ExceptionStream || entry.Location.Rva + sizeof stream > dump.size()) {
            continue;
        }
        std::memcpy(&stream, dump.data() + entry.Location.Rva, sizeof stream);
        return DumpedException{stream.ExceptionRecord.ExceptionCode, stream.ExceptionRecord.ExceptionAddress};
    }
    return std::nullopt;
}

class CrashReportTest : public ::testing::Test {
protected:
    struct Crash {
        ToolRun run;                   // exit code and what the game printed
        std::vector<fs::path> reports; // HXZAModLoader-crash-*.log in the game folder
        std::vector<fs::path> dumps;   // *.dmp in the game folder
        std::vector<std::string> report;
        std::string dump;
    };

    // Runs the crash host in the game folder and gathers what the crash left there. The minidump
    // takes Wine's dbghelp up to a minute on a loaded machine: the child gets most of ctest's
    // limit for the test.
    Crash crash(const char* scenario) {
        Crash result{runTool("hxza_crash.exe", scenario, game.folder(), 240'000), {}, {}, {}, {}};
        for (const auto& entry : fs::directory_iterator(game.folder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("HXZAModLoader-crash-", 0) == 0) {
                (entry.path().extension() == ".dmp" ? result.dumps : result.reports).push_back(entry.path());
            }
        }
        if (result.reports.size() == 1) {
            result.report = refhost::linesOf(readWhole(result.reports[0]));
        }
        if (result.dumps.size() == 1) {
            result.dump = readWhole(result.dumps[0]);
        }
        return result;
    }

    // One report and one minidump of the same name, the report ending in the loader's log and
    // naming the minidump; and the filter that was there before the loader's ran after it.
    void expectOneReportThenTheFilterBefore(const Crash& crash, const char* filterLine = hostFilterLine) {
        expectReportWithoutMinidumpThenTheFilterBefore(crash, filterLine);
        ASSERT_EQ(crash.dumps.size(), 1u);
        EXPECT_EQ(crash.dumps[0].stem(), crash.reports[0].stem());
        EXPECT_EQ(minidumpLine(crash), "  " + crash.dumps[0].filename().string());
    }

    // The same without a minidump: one report, the loader's log in it, and the filter from before
    // the loader's after it.
    void expectReportWithoutMinidumpThenTheFilterBefore(const Crash& crash, const char* filterLine = hostFilterLine) {
        EXPECT_EQ(crash.run.exitCode, hostFilterExitCode) << crash.run.output;
        EXPECT_NE(crash.run.output.find(filterLine), std::string::npos) << crash.run.output;
        EXPECT_NE(crash.run.output.find("filter replaced by the loader: yes"), std::string::npos) << crash.run.output;
        ASSERT_EQ(crash.reports.size(), 1u);
        const std::string name = crash.reports[0].filename().string();
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(HXZAModLoader-crash-\d{8}-\d{6}\.log)"))) << name;
        EXPECT_NE(indexOf(crash.report, infoLine("HXZAModLoader initialized!")), crash.report.size())
            << "the report's last log lines lack the end of start-up";
    }

    // The line under "Minidump", the report's last section: the minidump's name, or why there is none.
    static std::string minidumpLine(const Crash& crash) {
        const std::size_t at = indexOf(crash.report, "Minidump");
        EXPECT_EQ(at + 2, crash.report.size()) << "the minidump's section ends the report";
        return at + 1 < crash.report.size() ? crash.report[at + 1] : std::string();
    }

    // The report's line of frame `number` of the call stack, and the line after it.
    static std::pair<std::string, std::string> frame(const Crash& crash, int number) {
        const std::size_t at = findLine(crash.report, "  #" + std::to_string(number) + " ");
        if (at + 1 >= crash.report.size()) {
            ADD_FAILURE() << "no frame #" << number;
            return {};
        }
        return {crash.report[at], crash.report[at + 1]};
    }

    static std::string line(const Crash& crash, const std::string& prefix) {
        const std::size_t at = findLine(crash.report, prefix);
        return at < crash.report.size() ? crash.report[at] : std::string();
    }

    refhost::Scenario game;
};

TEST_F(CrashReportTest, AScriptFunctionOfAPluginReadingNullNamesThePluginItsOffsetAndTheAddressRead) {
    installPlugin(game, "CrashPlugin.dll");
    const Crash crash = this->crash("plugin-script");
    expectOneReportThenTheFilterBefore(crash);

    EXPECT_EQ(line(crash, "Exception"),
              "Exception  0xC0000005 EXCEPTION_ACCESS_VIOLATION: read of address 0x0000000000000000");
    const std::string address = line(crash, "Address");
    EXPECT_TRUE(endsWith(address, "  [plug-in]")) << address;
    const std::uint64_t function = offsetInPlugin("crashReadNull");
    const auto offset = offsetIn(address, "CrashPlugin.dll");
    ASSERT_TRUE(offset.has_value()) << address;
    EXPECT_GE(*offset, function);
    EXPECT_LT(*offset, function + 0x40) << "the faulting read lies inside crashReadNull";
    EXPECT_EQ(offsetIn(frame(crash, 0).first, "CrashPlugin.dll"), offset);
    EXPECT_NE(indexOf(crash.report, "  Crash 1.0.7  CrashPlugin.dll"), crash.report.size());
    EXPECT_NE(indexOf(crash.report, infoLine("Plugin Crash 1.0.7 loaded.")), crash.report.size());

    const auto dumped = exceptionInDump(crash.dump);
    ASSERT_TRUE(dumped.has_value()) << "the .dmp is no minidump with an exception stream";
    EXPECT_EQ(dumped->code, 0xC0000005u);
    EXPECT_EQ(dumped->address, std::stoull(address.substr(std::string("Address    ").size()), nullptr, 16));
}

TEST_F(CrashReportTest, ACrashInGameCodeAPatchFileWroteNamesTheFileAndLineAtTheFaultAndAtTheCallingFrame) {
    game.writeFile("patches/fault.txt", faultPatch);
    const Crash crash = this->crash("patched-code");
    expectOneReportThenTheFilterBefore(crash);

    EXPECT_EQ(line(crash, "Exception"),
              "Exception  0xC0000005 EXCEPTION_ACCESS_VIOLATION: read of address 0x0000000000000010");
    const std::size_t address = findLine(crash.report, "Address");
    ASSERT_LT(address + 1, crash.report.size());
    EXPECT_TRUE(endsWith(crash.report[address], "  hxza_crash.exe+0x1000100  [game]")) << crash.report[address];
    EXPECT_EQ(crash.report[address + 1],
              "           bytes written by fault.txt:3 (patch file, 0x1000100-0x1000108)");
    const auto [caller, callerWrite] = frame(crash, 1);
    EXPECT_TRUE(endsWith(caller, "  hxza_crash.exe+0x1000005  [game]")) << caller;
    EXPECT_EQ(callerWrite, "       bytes written by fault.txt:2 (patch file, 0x1000000-0x1000005)");
    EXPECT_TRUE(exceptionInDump(crash.dump).has_value());
}

// A line that rewrites an operand, not the first byte, of the faulting instruction is named: here
// the displacement of the movss at 0x582CED, which then reads 2 GB before the game's image.
TEST_F(CrashReportTest, APatchLineOverTheFaultingInstructionsOperandIsNamed) {
    game.writeFile("patches/operand.txt", "; the scaled frame delta, read from nowhere\n0x582CF1=00 00 00 80\n");
    const Crash crash = this->crash("frame-delta");
    expectOneReportThenTheFilterBefore(crash);

    const std::size_t address = findLine(crash.report, "Address");
    ASSERT_LT(address + 1, crash.report.size());
    EXPECT_TRUE(endsWith(crash.report[address], "  hxza_crash.exe+0x582CED  [game]")) << crash.report[address];
    EXPECT_EQ(crash.report[address + 1], "           bytes written by operand.txt:2 (patch file, 0x582CF1-0x582CF4)");
}

// More writers than the record has names for: every file writes the faulting code, so the last
// one listed, one past the names, wrote it last. The report says it was a writer it could not
// name, never the named one whose bytes it replaced; start-up says once that the record is full.
TEST_F(CrashReportTest, AWriterPastTheRecordsNamesIsReportedAsUnrecorded) {
    constexpr int files = 1030; // the record names 1024 writers
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "patches/w%04d.txt", i);
        game.writeFile(name, faultPatch);
    }
    const Crash crash = this->crash("patched-code");
    expectOneReportThenTheFilterBefore(crash);

    const std::size_t address = findLine(crash.report, "Address");
    ASSERT_LT(address + 1, crash.report.size());
    EXPECT_EQ(crash.report[address + 1],
              "           bytes written by a writer not recorded by name, line 3 (patch file, 0x1000100-0x1000108)");
    EXPECT_EQ(frame(crash, 1).second,
              "       bytes written by a writer not recorded by name, line 2 (patch file, 0x1000000-0x1000005)");

    const std::vector<std::string> log = refhost::linesOf(readWhole(game.folder() / "HXZAModLoader.log"));
    const std::string full = "[ warning] The crash report's record of who writes into the game is full (1024 patch "
                             "files and plug-ins): ";
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(full, 0) == 0; }),
              1);
}

TEST_F(CrashReportTest, ACallAPluginPlantedInTheGameIsNamedAtTheGameFrame) {
    installPlugin(game, "CrashPlugin.dll");
    const Crash crash = this->crash("plugin-hook");
    expectOneReportThenTheFilterBefore(crash);

    const std::uint64_t function = offsetInPlugin("crashFromHook");
    const auto offset = offsetIn(line(crash, "Address"), "CrashPlugin.dll");
    ASSERT_TRUE(offset.has_value());
    EXPECT_GE(*offset, function);
    EXPECT_LT(*offset, function + 0x40);
    // The stub is mov rax, imm64 (10 bytes) and call rax (2 bytes): the call returns to +0xC.
    const auto [caller, callerWrite] = frame(crash, 1);
    EXPECT_TRUE(endsWith(caller, "  hxza_crash.exe+0x100020C  [game]")) << caller;
    EXPECT_EQ(callerWrite, "       bytes written by CrashPlugin.dll (plug-in's redirectCall, 0x1000200-0x100020B)");
}

// The game installs a filter of its own after the loader's start-up, which would take the top
// place from the loader's: the report is still written first, then that filter runs, and as it
// chains on, the one from before the loader too. Still one report.
TEST_F(CrashReportTest, AFilterTheGameInstallsLaterRunsAfterTheReport) {
    game.writeFile("patches/fault.txt", faultPatch);
    const Crash crash = this->crash("later-filter");
    expectOneReportThenTheFilterBefore(crash);
    EXPECT_NE(crash.run.output.find("later filter ran; crash report written before it: yes"), std::string::npos)
        << crash.run.output;
}

// A plug-in that crashes in its getPlugin, before getInfo has told its name: it is recorded before
// any of its code runs, so the report names its module at the fault and lists it by its file.
TEST_F(CrashReportTest, APluginCrashingInGetPluginIsNamedAtTheFaultAndListedByItsFile) {
    installPlugin(game, "CrashInGetPlugin.dll");
    const Crash crash = this->crash("start");
    EXPECT_EQ(crash.run.exitCode, hostFilterExitCode) << crash.run.output;
    ASSERT_EQ(crash.reports.size(), 1u) << crash.run.output;

    const std::string address = line(crash, "Address");
    EXPECT_TRUE(endsWith(address, "  [plug-in]")) << address;
    const std::uint64_t function = offsetInPlugin("crashInGetPlugin", "CrashInGetPlugin.dll");
    const auto offset = offsetIn(address, "CrashInGetPlugin.dll");
    ASSERT_TRUE(offset.has_value()) << address;
    EXPECT_GE(*offset, function);
    EXPECT_LT(*offset, function + 0x40) << "the faulting read lies inside crashInGetPlugin";
    EXPECT_NE(indexOf(crash.report, "  (before getInfo answered)  CrashInGetPlugin.dll"), crash.report.size());
    EXPECT_NE(indexOf(crash.report, infoLine("Loading plugins...")), crash.report.size());
}

TEST_F(CrashReportTest, WithCrashReportOffNoFilterIsInstalledAndNothingIsWritten) {
    game.writeConfig("[ModLoader]\ncrashReport = false\n");
    game.writeFile("patches/fault.txt", faultPatch);
    const Crash crash = this->crash("patched-code");
    EXPECT_EQ(crash.run.exitCode, hostFilterExitCode) << crash.run.output;
    EXPECT_NE(crash.run.output.find(hostFilterLine), std::string::npos) << crash.run.output;
    EXPECT_NE(crash.run.output.find("filter replaced by the loader: no"), std::string::npos) << crash.run.output;
    EXPECT_TRUE(crash.reports.empty());
    EXPECT_TRUE(crash.dumps.empty());
}

// A row's name in the test's name.
constexpr auto caseName = [](const auto& info) { return std::string(info.param.name); };

// The crashed thread holds a lock that writing a minidump takes. The report comes at once, the
// minidump is given up after a short wait with the reason at the report's end, and the crash goes
// on to the filter from before the loader: no freeze until a time limit.
struct HeldLockCase {
    const char* name;
    const char* scenario;
    const char* why;
};

const HeldLockCase heldLockCases[] = {
    {"HeapLock", "heap-lock",
     "  not written: the process heap stayed locked for 3 s (held by the crashed thread, it seems), and writing a "
     "minidump allocates from it"},
    {"LoaderLock", "loader-lock",
     "  not written: the loader lock stayed taken for 3 s (held by the crashed thread, it seems), and writing a "
     "minidump takes it"},
};

class HeldLockTest : public CrashReportTest, public ::testing::WithParamInterface<HeldLockCase> {};

TEST_P(HeldLockTest, TheReportSaysWhyThereIsNoMinidumpAndTheCrashGoesOn) {
    game.writeFile("patches/fault.txt", faultPatch);
    const Crash crash = this->crash(GetParam().scenario);
    expectReportWithoutMinidumpThenTheFilterBefore(crash);
    EXPECT_TRUE(crash.dumps.empty());
    EXPECT_EQ(line(crash, "Exception"),
              "Exception  0xC0000005 EXCEPTION_ACCESS_VIOLATION: read of address 0x0000000000000010");
    EXPECT_EQ(minidumpLine(crash), GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(Crash, HeldLockTest, ::testing::ValuesIn(heldLockCases),
                         caseName);

// A stack overflow, in the game's main thread or in a thread it starts after start-up: a report
// and a minidump, then the filter from before the loader gets the crash and ends the process.
// Rows that differ by the crash host's scenario alone.
struct ScenarioCase {
    const char* name;
    const char* scenario;
};

const ScenarioCase overflowCases[] = {
    {"MainThread", "stack-overflow"},
    {"ThreadStartedLater", "thread-stack-overflow"},
};

class StackOverflowTest : public CrashReportTest, public ::testing::WithParamInterface<ScenarioCase> {};

TEST_P(StackOverflowTest, IsReportedAndEndsTheProcessThroughTheFilters) {
    const Crash crash = this->crash(GetParam().scenario);
    expectOneReportThenTheFilterBefore(crash, "reference host: unhandled exception 0xC00000FD");
    EXPECT_EQ(line(crash, "Exception"), "Exception  0xC00000FD EXCEPTION_STACK_OVERFLOW");
    const std::string address = line(crash, "Address");
    EXPECT_TRUE(offsetIn(address, "hxza_crash_host.dll").has_value()) << address;
    // The overflowing function's frames, one over the other.
    EXPECT_TRUE(offsetIn(frame(crash, 1).first, "hxza_crash_host.dll").has_value()) << frame(crash, 1).first;
    EXPECT_TRUE(offsetIn(frame(crash, 2).first, "hxza_crash_host.dll").has_value()) << frame(crash, 2).first;
    const auto dumped = exceptionInDump(crash.dump);
    ASSERT_TRUE(dumped.has_value());
    EXPECT_EQ(dumped->code, 0xC00000FDu);
}

INSTANTIATE_TEST_SUITE_P(Crash, StackOverflowTest, ::testing::ValuesIn(overflowCases),
                         caseName);

// A library loaded after start-up is named at the fault and in the list of modules, the stack is
// unwound through it into the game's code that called it, and a library freed before the crash is
// not listed.
TEST_F(CrashReportTest, ALibraryLoadedAfterStartUpIsNamedAndTheStackGoesOnThroughIt) {
    const Crash crash = this->crash("late-module");
    expectOneReportThenTheFilterBefore(crash);
    EXPECT_EQ(line(crash, "Exception"),
              "Exception  0xC0000005 EXCEPTION_ACCESS_VIOLATION: read of address 0x0000000000000018");
    const std::string address = line(crash, "Address");
    EXPECT_TRUE(offsetIn(address, "LateModule.dll").has_value()) << address;
    EXPECT_TRUE(offsetIn(frame(crash, 0).first, "LateModule.dll").has_value()) << frame(crash, 0).first;
    EXPECT_TRUE(offsetIn(frame(crash, 1).first, "LateModule.dll").has_value()) << frame(crash, 1).first;
    EXPECT_TRUE(offsetIn(frame(crash, 2).first, "hxza_crash_host.dll").has_value()) << frame(crash, 2).first;

    const std::size_t modules = indexOf(crash.report, "Modules");
    const std::size_t lastLines = findLine(crash.report, "Last log lines");
    ASSERT_LT(modules, lastLines);
    const auto listed = [&](const std::string& library) {
        return std::any_of(crash.report.begin() + static_cast<std::ptrdiff_t>(modules),
                           crash.report.begin() + static_cast<std::ptrdiff_t>(lastLines),
                           [&](const std::string& row) { return endsWith(row, "  " + library); });
    };
    EXPECT_TRUE(listed("LateModule.dll"));
    EXPECT_FALSE(listed("UnloadedModule.dll"));
}

// A filter that steps past the fault and lets the game go on, installed after the loader's
// start-up or before it: the game goes on, twice, and no report or minidump is left.
const ScenarioCase continuedCases[] = {
    {"FilterInstalledLater", "continued-later"},
    {"FilterInstalledBefore", "continued-earlier"},
};

class ContinuedFaultTest : public CrashReportTest, public ::testing::WithParamInterface<ScenarioCase> {};

TEST_P(ContinuedFaultTest, LeavesNoReport) {
    game.writeFile("patches/fault.txt", faultPatch);
    const Crash crash = this->crash(GetParam().scenario);
    EXPECT_EQ(crash.run.exitCode, 0u) << crash.run.output;
    EXPECT_NE(crash.run.output.find("filter replaced by the loader: yes"), std::string::npos) << crash.run.output;
    EXPECT_NE(crash.run.output.find("the game went on past 2 faults"), std::string::npos) << crash.run.output;
    EXPECT_TRUE(crash.reports.empty());
    EXPECT_TRUE(crash.dumps.empty());
}

INSTANTIATE_TEST_SUITE_P(Crash, ContinuedFaultTest, ::testing::ValuesIn(continuedCases),
                         caseName);

// Endings Windows gives no filter: heap corruption, raised as an exception that only vectored
// handlers see, and abort() of the loader's C runtime, which std::terminate ends in too.
TEST_F(CrashReportTest, HeapCorruptionIsReportedBeforeAnyFilterWithoutAMinidump) {
    const Crash crash = this->crash("heap-corruption");
    expectReportWithoutMinidumpThenTheFilterBefore(crash, "reference host: unhandled exception 0xC0000374");
    EXPECT_TRUE(crash.dumps.empty());
    EXPECT_EQ(line(crash, "Exception"), "Exception  0xC0000374 STATUS_HEAP_CORRUPTION");
    EXPECT_EQ(minidumpLine(crash),
              "  not written: the process heap is corrupt, and writing a minidump allocates from it");
}

TEST_F(CrashReportTest, AbortIsReportedAndEndsTheProcessAsWithoutTheLoader) {
    const Crash crash = this->crash("abort");
    constexpr DWORD abortExitCode = 3; // msvcrt's abort()
    EXPECT_EQ(crash.run.exitCode, abortExitCode) << crash.run.output;
    ASSERT_EQ(crash.reports.size(), 1u);
    ASSERT_EQ(crash.dumps.size(), 1u);
    EXPECT_EQ(line(crash, "Exception"), "Exception  0x40000015 STATUS_FATAL_APP_EXIT: abort() was called");
    EXPECT_EQ(minidumpLine(crash), "  " + crash.dumps[0].filename().string());
    // Where abort() was called from: the game's code below the C runtime's frames.
    bool fromTheGame = false;
    for (int number = 1; number < 8 && !fromTheGame; ++number) {
        fromTheGame = offsetIn(frame(crash, number).first, "hxza_crash_host.dll").has_value();
    }
    EXPECT_TRUE(fromTheGame);
}

// The game's main thread ends without ending the process: the loader's thread must not keep the
// process alive, which ends with the main thread's exit code as it does without the loader.
struct MainEndsCase {
    const char* name;
    const char* config;
};

const MainEndsCase mainEndsCases[] = {
    {"CrashReportOn", ""},
    {"CrashReportOff", "[ModLoader]\ncrashReport = false\n"},
};

class MainThreadEndsTest : public CrashReportTest, public ::testing::WithParamInterface<MainEndsCase> {};

TEST_P(MainThreadEndsTest, TheProcessEndsWithItsExitCode) {
    game.writeConfig(GetParam().config);
    const Crash crash = this->crash("main-ends");
    constexpr DWORD mainThreadExitCode = 7;
    EXPECT_EQ(crash.run.exitCode, mainThreadExitCode) << crash.run.output;
    EXPECT_TRUE(crash.reports.empty());
}

INSTANTIATE_TEST_SUITE_P(Crash, MainThreadEndsTest, ::testing::ValuesIn(mainEndsCases),
                         caseName);

} // namespace
} // namespace hxza::e2e
