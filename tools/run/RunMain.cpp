// hxza-run: the game stand-in for plug-in authors. It plays the game in a game folder with the
// real loader, the way the reference host plays it for the tests, and runs the author's commands:
// script calls in the game's VM, frames, saves and loads, new VMs. The loader's log (its console
// sink) comes out on standard output between the commands' own lines.

#include "Commands.h"
#include "PlayerImports.h"

#include "AnsiText.h"
#include "FrameLoop.h"
#include "GameMap.h"
#include "GameState.h"
#include "HostHeap.h"
#include "HostMain.h"
#include "HostRoutines.h"
#include "Image.h"
#include "RegisterChecks.h"
#include "Saves.h"
#include "Scenario.h"
#include "ScriptHost.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sq = refhost::sq;
using namespace hxza::run;

constexpr int exitOk = 0;
constexpr int exitCommandFailed = 1;
constexpr int exitUsage = 3;
constexpr int exitCannotStart = 4;

constexpr const char* usage = R"(Usage: hxza-run [-f FILE] GAME_DIR [COMMAND...]

Plays the game in GAME_DIR with its mod loader, so that a plug-in can be tried without the game:
loads GAME_DIR\HXZAModLoader.dll, starts it as the game does (config.toml, patches\ and plugins\
are GAME_DIR's), makes the game's Squirrel VM and runs the commands in order. The loader's log,
which it also writes to GAME_DIR\HXZAModLoader.log, is printed as it goes. A warning names each
DLL a plug-in needs that a player's game would not find: one that is not a Windows system DLL and
is neither in GAME_DIR nor in the plug-in's own folder (plugins\NAME\ for plugins\NAME.dll).

Commands (one argument each; quote it for the shell):
  Table.Function(ARG, ...)  a script call in the game's VM; prints Table.Function(ARG, ...) -> RESULT
                            ARG: null, true, false, an integer (42, -7, 0x1F), a float (1.5, 2e3)
                            or a "string" (escapes \" \\ \n \r \t \xHH)
                            RESULT prints the same way (a float always with a point or exponent);
                            a table, function or other value as (table), (function), ...
  frames N                  the game runs N frames of 1/60 s
  save N                    the game saves slot N into GAME_DIR\save, with its cosave
  load N                    the game loads slot N
  newvm                     the game makes a new Squirrel VM; later calls run in it
  # ...                     a comment, up to the end of the command

Options:
  -f FILE                   the commands in FILE, one per line, in this place among the others
  -h, --help                this text

Exit code: 0 every command succeeded; 1 a command failed (a missing table or function, a script
error, a failed save or load, or misuse of the game's memory that the stand-in noticed);
3 a wrong command line; 4 GAME_DIR or its HXZAModLoader.dll cannot be used; 126 the game crashed
(the loader's crash report is in GAME_DIR).
)";

// The command line as Windows holds it: paths keep every character, whatever the code page.
std::vector<std::wstring> wideArguments() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) {
        throw std::runtime_error("cannot read the command line");
    }
    std::vector<std::wstring> result(arguments + (count > 0 ? 1 : 0), arguments + count);
    LocalFree(arguments);
    return result;
}

// Script text is the game's text, in the ANSI code page.
std::string ansiText(const std::wstring& wide) {
    std::optional<std::string> text = refhost::ansiTextOf(wide);
    if (!text) {
        throw CommandError("it has characters outside the game's code page " + std::to_string(GetACP()));
    }
    return std::move(*text);
}

struct Invocation {
    bool help = false;
    fs::path gameFolder;
    std::vector<Command> commands;
};

// Reads every command before the game starts, so that a typing error costs no half-played run.
Invocation readCommandLine(const std::vector<std::wstring>& arguments) {
    Invocation invocation;
    bool haveFolder = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        if (argument == L"-h" || argument == L"--help") {
            invocation.help = true;
        } else if (argument == L"-f") {
            if (++i == arguments.size()) {
                throw CommandError("-f needs a FILE");
            }
            const fs::path file = arguments[i];
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                throw CommandError("cannot read the command file " + file.string());
            }
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            try {
                for (Command& command : parseCommandFile(text)) {
                    invocation.commands.push_back(std::move(command));
                }
            } catch (const CommandError& e) {
                throw CommandError(file.string() + ", " + e.what());
            }
        } else if (!haveFolder) {
            invocation.gameFolder = argument;
            haveFolder = true;
        } else {
            try {
                if (std::optional<Command> command = parseCommand(ansiText(argument))) {
                    invocation.commands.push_back(std::move(*command));
                }
            } catch (const CommandError& e) {
                throw CommandError("command '" + fs::path(argument).string() + "': " + e.what());
            }
        }
    }
    if (!haveFolder && !invocation.help) {
        throw CommandError("no GAME_DIR");
    }
    return invocation;
}

sq::ScriptValue toScript(const Value& value) {
    switch (value.kind) {
    case Value::Kind::Bool: return sq::boolValue(value.boolean);
    case Value::Kind::Integer: return sq::integerValue(value.integer);
    case Value::Kind::Float: return sq::floatValue(value.number);
    case Value::Kind::String: return sq::stringValue(value.text);
    default: return sq::nullValue();
    }
}

Value fromScript(const sq::ScriptValue& value) {
    switch (value.type) {
    case sq::OT_NULL: return nullValue();
    case sq::OT_BOOL: return boolValue(value.integer != 0);
    case sq::OT_INTEGER: return integerValue(value.integer);
    case sq::OT_FLOAT: return floatValue(value.number);
    case sq::OT_STRING: return stringValue(value.text);
    default: return otherValue(sq::typeName(value));
    }
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The game as hxza-run plays it: started with the loader, one live VM for the script calls.
class Game {
public:
    explicit Game(const fs::path& folder) : scenario_(folder) {
        refhost::game::install();
        refhost::saves::install(scenario_.folder() / "save");
    }

    // The loader from the game folder, as the game's process loads it, then the game's start-up.
    void start() {
        const fs::path loader = scenario_.folder() / "HXZAModLoader.dll";
        if (!fs::exists(loader)) {
            throw std::runtime_error("no HXZAModLoader.dll in " + scenario_.folder().string());
        }
        std::fflush(stdout);
        scenario_.loadLoader(loader);
        scenario_.callStartupSlot();
        vm_ = refhost::scriptHost::createVM();
        std::fflush(stdout);
        for (const std::string& warning : importsPlayersLack(scenario_.folder())) {
            say("hxza-run: warning: " + warning);
        }
    }

    // Plays one command and prints its outcome; false when it failed.
    bool play(const Command& command) {
        const bool succeeded = std::visit([this](const auto& c) { return run(c); }, command);
        std::fflush(stdout);
        return noticedNothing() && succeeded;
    }

private:
    bool run(const ScriptCall& call) {
        const std::string text = formatCall(call);
        if (!sq::rootSlot(vm_, call.table)) {
            say(text + " failed: the VM has no table " + call.table);
            return false;
        }
        if (!sq::rootSlot(vm_, call.table, call.function)) {
            say(text + " failed: the table " + call.table + " has no function " + call.function);
            return false;
        }
        std::vector<sq::ScriptValue> arguments;
        for (const Value& argument : call.arguments) {
            arguments.push_back(toScript(argument));
        }
        const sq::CallOutcome outcome = sq::callTableFunction(vm_, call.table, call.function, arguments);
        std::fflush(stdout);
        if (outcome.result < 0) {
            say(text + " failed: " + (outcome.error.empty() ? "a script error" : outcome.error));
            return false;
        }
        say(text + " -> " + formatValue(fromScript(outcome.value)));
        return true;
    }

    bool run(const Frames& frames) {
        refhost::frameLoop::setMeasuredDelta(1.0f / 60);
        double gameTime = 0;
        for (std::uint32_t i = 0; i < frames.count; ++i) {
            gameTime += refhost::frameLoop::runFrame().scaledDelta;
        }
        char line[96];
        std::snprintf(line, sizeof line, "frames %u -> %.6f s of game time", unsigned(frames.count), gameTime);
        say(line);
        return true;
    }

    bool run(const Save& save) {
        const std::int32_t result = refhost::saves::save(save.slot).result;
        return reportResult("save", save.slot, result, refhost::gamemap::saveSucceeded, "saved");
    }

    bool run(const Load& load) {
        const std::int32_t result = refhost::saves::load(load.slot).result;
        return reportResult("load", load.slot, result, refhost::gamemap::loadSucceeded, "loaded");
    }

    bool run(const NewVm&) {
        vm_ = refhost::scriptHost::createVM();
        std::fflush(stdout);
        say("newvm -> a new Squirrel VM");
        return true;
    }

    static bool reportResult(const char* what, std::int32_t slot, std::int32_t result, std::int32_t success,
                             const char* done) {
        say(std::string(what) + " " + std::to_string(slot) + " -> " + (result == success ? done : "failed") +
            " (result " + std::to_string(result) + ")");
        return result == success;
    }

    // What the stand-in noticed going wrong in the game's memory since the last command: a host
    // object released the wrong way, a damaged host record, a clobbered register. The game would
    // go on, and fail later or leak.
    bool noticedNothing() {
        std::vector<std::string> found;
        for (auto&& source : {refhost::game::problems(), refhost::saves::problems(), refhost::hostHeap::problems(),
                              refhost::hostRoutines::problems(), refhost::registerChecks::problems()}) {
            found.insert(found.end(), source.begin(), source.end());
        }
        bool clean = true;
        for (const std::string& problem : found) {
            if (reported_.insert(problem).second) {
                say("hxza-run: the game noticed: " + problem);
                clean = false;
            }
        }
        return clean;
    }

    refhost::Scenario scenario_;
    sq::VM* vm_ = nullptr;
    std::set<std::string> reported_;
};

} // namespace

HXZA_HOST_MAIN {
    (void)argc;
    (void)argv;
    refhost::image::attach(imageBegin, imageSize);
    Invocation invocation;
    try {
        invocation = readCommandLine(wideArguments());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hxza-run: %s\n\n%s", e.what(), usage);
        return exitUsage;
    }
    if (invocation.help) {
        std::fputs(usage, stdout);
        return exitOk;
    }

    std::optional<Game> game;
    try {
        game.emplace(invocation.gameFolder);
        game->start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hxza-run: the game cannot start: %s\n", e.what());
        return exitCannotStart;
    }
    int exitCode = exitOk;
    for (const Command& command : invocation.commands) {
        try {
            if (!game->play(command)) {
                exitCode = exitCommandFailed;
            }
        } catch (const std::exception& e) {
            say(std::string("hxza-run: the command failed: ") + e.what());
            exitCode = exitCommandFailed;
        }
    }
    return exitCode;
}
