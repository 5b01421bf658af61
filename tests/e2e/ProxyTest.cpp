// Installing the loader through HXZAProxy.dll: copied under a system DLL's name beside
// hxza_importhost.exe, a host that imports version.dll and winmm.dll as a game does and holds its
// start-up slot statically, the proxy forwards the host's calls to the system's DLL and loads
// HXZAModLoader.dll before the host's first code runs. Beside programs that are not the game
// (refhost/importhost/Launcher.c) it only forwards; loaded into one of them directly, the loader
// writes nothing. Either way the logs say why.

#include "ToolProcess.h"

#include "AccessorMap.h"
#include "HostMap.h"
#include "Scenario.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace hxza::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* hostProgram = "hxza_importhost.exe";
constexpr const char* hostBehaviour = "hxza_importhost_behaviour.dll";
constexpr const char* loaderFile = "HXZAModLoader.dll";

enum class Outcome {
    loaderStarts,        // loaded before the host's first code, started through the slot
    loaderMissing,       // no HXZAModLoader.dll beside the proxy: the host runs without it
    loadedByRunningHost, // the host loads the proxied DLL itself, too late for the loader
    notTheGame,          // another program of the game's folder: the loader refuses it
};

// Programs of the game's folder that are not the game (refhost/importhost/Launcher.c).
struct OtherProgram {
    const char* file;
    // Taken for another build of the game (it reaches past every host offset): the refusal goes
    // into HXZAModLoader.log as well. A smaller program leaves the game's log alone.
    bool gameSized;
};
const OtherProgram smallLauncher{"hxza_launcher.exe", false};
const OtherProgram largeLauncher{"hxza_biglauncher.exe", false}; // 10 MB: past the start-up slot only
const OtherProgram otherBuild{"hxza_otherbuild.exe", true};       // its slot holds a data pointer

struct ProxyCase {
    const char* name;
    const char* proxyName; // the name the proxy is installed under
    Outcome outcome;
    const OtherProgram* program = nullptr; // for notTheGame
};

const ProxyCase proxyCases[] = {
    {"AsVersionDll", "version.dll", Outcome::loaderStarts},
    {"AsWinmmDll", "winmm.dll", Outcome::loaderStarts},
    {"AsVersionDllWithoutTheLoader", "version.dll", Outcome::loaderMissing},
    // hxza_importhost.exe loads dinput8.dll while it runs, as games load DirectInput.
    {"AsDinput8DllLoadedByTheRunningHost", "dinput8.dll", Outcome::loadedByRunningHost},
    {"AsVersionDllBesideTheGamesLauncher", "version.dll", Outcome::notTheGame, &smallLauncher},
    {"AsWinmmDllBesideALauncherWithALargeImage", "winmm.dll", Outcome::notTheGame, &largeLauncher},
    {"AsVersionDllBesideAProgramWhoseSlotHoldsNoCode", "version.dll", Outcome::notTheGame, &otherBuild},
};

void PrintTo(const ProxyCase& c, std::ostream* out) {
    *out << c.name;
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string systemFolder() {
    char folder[MAX_PATH];
    return std::string(folder, GetSystemDirectoryA(folder, sizeof folder));
}

// The system's text for `error`, as the proxy writes it.
std::string errorText(DWORD error) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) {
        --length;
    }
    return std::string(text, length) + (length > 0 ? " " : "") + "(error " + std::to_string(error) + ")";
}

// How many functions the system's DLL exports by name: every one of them must be forwarded.
DWORD namedExports(const std::string& dll) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(LoadLibraryA((systemFolder() + "\\" + dll).c_str()));
    if (base == nullptr) {
        ADD_FAILURE() << "cannot load the system's " << dll;
        return 0;
    }
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    return reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress)->NumberOfNames;
}

// Lines without their line ends.
std::vector<std::string> linesOf(std::istream&& in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> fileLines(const fs::path& path) {
    return linesOf(std::ifstream(path, std::ios::binary));
}

// The host's "key=value" report lines.
std::map<std::string, std::string> reportOf(const std::string& output) {
    std::map<std::string, std::string> report;
    for (const std::string& line : linesOf(std::istringstream(output))) {
        if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            report[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return report;
}

std::string fileName(const std::string& path) {
    return lowered(fs::path(path).filename().string());
}

std::string hex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::uppercase << std::hex << value;
    return text.str();
}

// The bytes of a program's image, from its file's headers.
std::uint64_t imageSizeOf(const fs::path& program) {
    std::ifstream file(program, std::ios::binary);
    IMAGE_DOS_HEADER dos{};
    file.read(reinterpret_cast<char*>(&dos), sizeof dos);
    IMAGE_NT_HEADERS64 nt{};
    file.seekg(dos.e_lfanew);
    file.read(reinterpret_cast<char*>(&nt), sizeof nt);
    EXPECT_TRUE(file) << "cannot read the headers of " << program;
    return nt.OptionalHeader.SizeOfImage;
}

// The loader's refusal of `program` as both logs give it. `report` is what the program reported.
std::string refusal(const fs::path& program, const std::map<std::string, std::string>& report) {
    const std::string check =
        report.at("slot") == "outside the image" || imageSizeOf(program) < refhost::map::archiveTableEnd
            ? "its image ends at host offset " + hex(imageSizeOf(program)) +
                  ", before the archive name table at host offset " + hex(refhost::map::archiveNameTable)
            : "the start-up function pointer at host offset " + hex(refhost::map::startupSlot) + " holds " +
                  report.at("slot") + ", which is not an address of its code";
    return "This program is not the game build HXZAModLoader 0.0.1 was made for (" + check +
           "): nothing was changed, the game runs without mods.";
}

std::string loaderLogRefusal(const fs::path& program, const std::map<std::string, std::string>& report) {
    return "[   error] " + refusal(program, report);
}

// Windows takes these DLLs from the program's folder by its search order; Wine only when told
// to. Its per-program DLL overrides (as winecfg sets them) say "native, then builtin" for the two
// programs the test runs: Wine's own DLL where the folder has none. An override in the
// environment (WINEDLLOVERRIDES) would not reach them, since Wine gives a child process the
// value its own process started with.
void preferTheProgramsFolder() {
    for (const std::wstring program :
         {L"hxza_importhost.exe", L"hxza_launcher.exe", L"hxza_biglauncher.exe", L"hxza_otherbuild.exe"}) {
        const std::wstring key = L"Software\\Wine\\AppDefaults\\" + program + L"\\DllOverrides";
        for (const wchar_t* dll : {L"version", L"winmm", L"dinput8"}) {
            const wchar_t order[] = L"native,builtin";
            ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), dll, REG_SZ, order, sizeof order), ERROR_SUCCESS)
                << "cannot set Wine's DLL override for " << fs::path(program) << " in " << fs::path(key);
        }
    }
}

class ProxyTest : public ::testing::TestWithParam<ProxyCase> {
protected:
    static void SetUpTestSuite() { preferTheProgramsFolder(); }

    // The game folder: the program, the proxy under its name and, unless the case leaves it out,
    // the loader.
    void install(const ProxyCase& c) {
        const fs::path build = refhost::Scenario::programFolder();
        const std::vector<const char*> programFiles = c.outcome == Outcome::notTheGame
                                                          ? std::vector{c.program->file}
                                                          : std::vector{hostProgram, hostBehaviour};
        for (const char* file : programFiles) {
            fs::copy_file(build / file, game.folder() / file);
        }
        fs::copy_file(build / "HXZAProxy.dll", game.folder() / c.proxyName);
        if (c.outcome != Outcome::loaderMissing) {
            fs::copy_file(build / loaderFile, game.folder() / loaderFile);
        }
    }

    refhost::Scenario game;
};

TEST_P(ProxyTest, ForwardsTheCallsAndLoadsTheLoaderBeforeTheHostStarts) {
    const ProxyCase& c = GetParam();
    install(c);
    const bool isHost = c.outcome != Outcome::notTheGame;
    const char* program = isHost ? hostProgram : c.program->file;
    const ToolRun run = runProgram(game.folder() / program, "", game.folder());
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    const std::map<std::string, std::string> report = reportOf(run.output);
    SCOPED_TRACE(run.output);

    // The start-up slot: swapped before the host's first code when the loader starts, and the
    // loader's replacement calls the host's start-up function.
    const bool starts = c.outcome == Outcome::loaderStarts;
    if (isHost) {
        EXPECT_EQ(fileName(report.at("slotAtFirstHostCode")), starts ? lowered(loaderFile) : hostProgram);
        EXPECT_EQ(fileName(report.at("hostStartupCalledFrom")), starts ? lowered(loaderFile) : hostBehaviour);
        EXPECT_EQ(report.at("hostStartupResult"), "1");
    }
    const std::vector<std::string> loaderLog = fileLines(game.folder() / "HXZAModLoader.log");
    if (starts) {
        ASSERT_FALSE(loaderLog.empty());
        EXPECT_EQ(loaderLog.back(), "[    info] HXZAModLoader initialized!");
    } else if (!isHost && c.program->gameSized) {
        EXPECT_EQ(loaderLog, std::vector<std::string>{loaderLogRefusal(game.folder() / program, report)});
    } else {
        EXPECT_TRUE(loaderLog.empty()) << "the loader started";
    }
    if (!isHost) {
        // Nothing of the program was written: the loader never came.
        EXPECT_EQ(report.at("loaderLoaded"), "no");
        EXPECT_EQ(report.at("slotIntact"), "yes");
    }

    // Every call gives the system's result; the proxied DLL's calls lead through the proxy.
    std::set<std::string> dllsCalled;
    for (const auto& [key, via] : report) {
        const std::size_t dot = key.rfind(".via");
        if (dot == std::string::npos || dot + 4 != key.size()) {
            continue;
        }
        const std::string call = key.substr(0, dot);
        const std::string dll = call.substr(0, call.find('!'));
        dllsCalled.insert(dll);
        const std::string expectedModule =
            dll == c.proxyName ? (game.folder() / dll).string() : report.at(call + ".systemVia");
        EXPECT_EQ(lowered(via), lowered(expectedModule)) << call;
        EXPECT_EQ(report.at(call + ".import"), report.at(call + ".system")) << call;
        EXPECT_NE(report.at(call + ".system"), "not exported") << call;
    }
    EXPECT_EQ(dllsCalled, (std::set<std::string>{"dinput8.dll", "version.dll", "winmm.dll"}));
    // Under one DLL's name the proxy also exports the other two's functions; calling them fails.
    for (const char* absent : {"version.dll!timeGetTime.absent", "winmm.dll!DirectInput8Create.absent"}) {
        const bool proxied = std::string(absent).rfind(c.proxyName, 0) == 0;
        EXPECT_EQ(report.at(absent), proxied ? "0, error " + std::to_string(ERROR_PROC_NOT_FOUND) : "not exported");
    }
    // Names Windows' DLLs export and the lists once lacked: the proxy has each, and it leads to
    // the system's function where the system DLL has one (Wine's lacks them: the proxy's stub).
    for (const auto& [dll, function] : {std::pair{"version.dll", "GetFileVersionInfoByHandle"},
                                        std::pair{"winmm.dll", "WOWAppExit"}, std::pair{"winmm.dll", "mmDrvInstall"},
                                        std::pair{"dinput8.dll", "GetdfDIJoystick"}}) {
        const std::string systemPath = systemFolder() + "\\" + dll;
        const bool systemHasIt = GetProcAddress(LoadLibraryA(systemPath.c_str()), function) != nullptr;
        const std::string proxied = dll == std::string(c.proxyName) ? (game.folder() / dll).string() : "none";
        EXPECT_EQ(lowered(report.at(std::string(dll) + "!" + function + ".forwardedTo")),
                  lowered(systemHasIt ? systemPath : proxied))
            << dll << "!" << function;
    }

    const std::string loaderPath = (game.folder() / loaderFile).string();
    std::vector<std::string> expectedProxyLog{std::string(c.proxyName) + ": forwarding " +
                                              std::to_string(namedExports(c.proxyName)) + " functions to " +
                                              systemFolder() + "\\" + c.proxyName};
    switch (c.outcome) {
    case Outcome::loaderStarts:
        expectedProxyLog.push_back("HXZAModLoader.dll loaded from " + loaderPath);
        break;
    case Outcome::loaderMissing:
        expectedProxyLog.push_back("HXZAModLoader.dll not loaded from " + loaderPath + ": " +
                                   errorText(ERROR_MOD_NOT_FOUND) + "; the game runs without the mod loader");
        break;
    case Outcome::loadedByRunningHost:
        expectedProxyLog.push_back(std::string(c.proxyName) +
                                   " was loaded by the running game, too late for HXZAModLoader.dll, which must be "
                                   "loaded before the game starts: not loaded; try another name (see README.md)");
        break;
    case Outcome::notTheGame:
        expectedProxyLog.push_back((game.folder() / program).string() + ": " +
                                   refusal(game.folder() / program, report));
        break;
    }
    EXPECT_EQ(fileLines(game.folder() / "HXZAProxy.log"), expectedProxyLog);
}

INSTANTIATE_TEST_SUITE_P(Proxy, ProxyTest, ::testing::ValuesIn(proxyCases),
                         [](const ::testing::TestParamInfo<ProxyCase>& info) { return info.param.name; });

// The loader loaded straight into a program that is not the game, as a tool that injects it
// would: it writes no byte of the program's image (compared before and after the load) and says
// why in HXZAModLoader.log.
class LoadedIntoAnotherProgramTest : public ::testing::TestWithParam<const OtherProgram*> {
protected:
    refhost::Scenario game;
};

TEST_P(LoadedIntoAnotherProgramTest, WritesNothingAndSaysWhy) {
    const fs::path build = refhost::Scenario::programFolder();
    const fs::path program = game.folder() / GetParam()->file;
    fs::copy_file(build / GetParam()->file, program);
    fs::copy_file(build / loaderFile, game.folder() / loaderFile);

    const ToolRun run = runProgram(program, "load " + quotedArgument(game.folder() / loaderFile), game.folder());
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    const std::map<std::string, std::string> report = reportOf(run.output);
    SCOPED_TRACE(run.output);
    EXPECT_EQ(report.at("load"), "ok");
    EXPECT_EQ(report.at("loaderLoaded"), "yes");
    EXPECT_EQ(report.at("imageChanges"), "none");
    EXPECT_EQ(report.at("slotIntact"), "yes");
    EXPECT_EQ(fileLines(game.folder() / "HXZAModLoader.log"), std::vector<std::string>{loaderLogRefusal(program, report)});
}

INSTANTIATE_TEST_SUITE_P(NotTheGame, LoadedIntoAnotherProgramTest,
                         ::testing::Values(&smallLauncher, &largeLauncher, &otherBuild),
                         [](const ::testing::TestParamInfo<const OtherProgram*>& info) {
                             const std::string file = info.param->file;
                             return file.substr(5, file.find('.') - 5); // hxza_<name>.exe
                         });

} // namespace
} // namespace hxza::e2e
