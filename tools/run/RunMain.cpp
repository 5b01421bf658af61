// hxza-run: the game stand-in for plug-in authors. It plays the game in a game folder with the
// real loader, the way the reference host plays it for the tests, and runs the author's commands:
// script calls in the game's VM, frames, saves and loads, new VMs. The loader's log (its console
// sink) comes out on standard output between the commands' own lines.

#include "Commands.h"
#include "PlayerImports.h"
#include "LoaderMemory.h"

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

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sq = refhost::sq;
using namespace hxza::run;

constexpr int exitOk = 0;
constexpr int exitCommandFailed = 1;
constexpr int exitStrictFailed = 2;
constexpr int exitUsage = 3;
constexpr int exitCannotStart = 4;

constexpr const char* usage = R"(Usage: hxza-run [--strict] [-f FILE] GAME_DIR [COMMAND...]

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
  Table.Function(ARG, ...) == VALUE
                            the same call, which must give VALUE, of the same type (3 is not 3.0):
                            prints "-> as expected", or fails with the result it gave
  frames N                  the game runs N frames of 1/60 s
  save N                    the game saves slot N into GAME_DIR\save, with its cosave
  load N                    the game loads slot N; a failed save or load prints why
  newvm                     the game closes its Squirrel VM and makes a new one; later calls run in it
  memory                    the heap blocks the loader holds, the bytes in use on the game's heap
                            and the process's private bytes
  # ...                     a comment, up to the end of the command

Options:
  --strict                  an error in the loader's log (a bad patch line, a refused plug-in, a
                            failing script function or section reader, ...) fails the run
  -f FILE                   the commands in FILE, one per line, in this place among the others
  --                        every later argument is GAME_DIR or a command, never an option
  -h, --help                this text

Exit code: 0 every command succeeded; 1 a command failed (a missing table or function, a script
error, a result other than the expected one, a failed save or load, or misuse of the game's
memory that the stand-in noticed); 2 with --strict, every command succeeded but the loader logged
an error; 3 a wrong command line; 4 GAME_DIR or its HXZAModLoader.dll cannot be used; 126 the
game crashed (the loader's crash report is in GAME_DIR).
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
    bool strict = false;
    fs::path gameFolder;
    std::vector<Command> commands;
};

// Reads every command before the game starts, so that a typing error costs no half-played run.
Invocation readCommandLine(const std::vector<std::wstring>& arguments) {
    Invocation invocation;
    bool haveFolder = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        const bool option = !optionsEnded && argument.starts_with(L"-");
        if (option && argument == L"--") {
            optionsEnded = true;
        } else if (option && (argument == L"-h" || argument == L"--help")) {
            invocation.help = true;
        } else if (option && argument == L"--strict") {
            invocation.strict = true;
        } else if (option && argument == L"-f") {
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
        } else if (option) {
            // No command begins with '-', and a game folder that does goes after "--".
            throw CommandError("unknown option " + fs::path(argument).string());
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

// The loader's log file as it grows: what the loader logged during each command.
class LogFollower {
public:
    // A file left by an earlier run is emptied, as the loader empties it with its first line:
    // until then, its lines would pass for this run's.
    explicit LogFollower(fs::path file) : file_(std::move(file)) {
        std::error_code ignored;
        if (fs::exists(file_, ignored)) {
            fs::resize_file(file_, 0, ignored);
        }
    }

    // The whole lines written since the last call, without their line ends.
    std::vector<std::string> newLines() {
        std::ifstream in(file_, std::ios::binary);
        if (!in) {
            return {};
        }
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size < read_) { // written anew
            read_ = 0;
            partial_.clear();
        }
        in.seekg(read_);
        std::string text = std::move(partial_);
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        read_ = size;
        const std::size_t complete = text.rfind('\n') + 1; // 0 when there is no whole line
        partial_ = text.substr(complete);
        text.resize(complete);
        return refhost::linesOf(text);
    }

private:
    fs::path file_;
    std::streamoff read_ = 0;
    std::string partial_;
};

// The message of a line the loader logged at error or fatal; nothing for any other line.
std::optional<std::string_view> errorMessage(std::string_view line) {
    for (std::string_view level : {"[   error] ", "[   fatal] "}) {
        if (line.starts_with(level)) {
            return line.substr(level.size());
        }
    }
    return std::nullopt;
}

std::vector<std::string> errorMessages(const std::vector<std::string>& lines) {
    std::vector<std::string> errors;
    for (const std::string& line : lines) {
        if (const auto message = errorMessage(line)) {
            errors.emplace_back(*message);
        }
    }
    return errors;
}

std::string plural(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// What one command came to.
struct Played {
    bool succeeded = true;
    std::vector<std::string> errors; // what the loader logged at error meanwhile
    std::size_t unfoundImports = 0;  // plug-ins' imports a player's game would not find
};

// The game as hxza-run plays it: started with the loader, one live VM for the script calls.
class Game {
public:
    explicit Game(const fs::path& folder) : scenario_(folder), log_(scenario_.folder() / "HXZAModLoader.log") {
        refhost::game::install();
        refhost::saves::install(scenario_.folder() / "save");
    }

    // The loader from the game folder, as the game's process loads it, then the game's start-up.
    // With `countMemory`, the heap blocks the loader allocates from its start-up on are counted.
    Played start(bool countMemory) {
        const fs::path loader = scenario_.folder() / "HXZAModLoader.dll";
        if (!fs::exists(loader)) {
            throw std::runtime_error("no HXZAModLoader.dll in " + scenario_.folder().string());
        }
        std::fflush(stdout);
        const HMODULE module = scenario_.loadLoader(loader);
        countingMemory_ = countMemory && countHeapUse(module);
        scenario_.callStartupSlot();
        vm_ = refhost::scriptHost::createVM();
        std::fflush(stdout);
        Played started{noticedNothing(), errorMessages(log_.newLines())};
        for (const std::string& warning : importsPlayersLack(scenario_.folder())) {
            say("hxza-run: warning: " + warning);
            ++started.unfoundImports;
        }
        return started;
    }

    // Plays one command and prints its outcome.
    Played play(const Command& command) {
        bool succeeded = false;
        try {
            succeeded = std::visit([this](const auto& c) { return run(c); }, command);
        } catch (const std::exception& e) {
            say(std::string("hxza-run: the command failed: ") + e.what());
        }
        std::fflush(stdout);
        forgetHostCalls();
        succeeded = noticedNothing() && succeeded;
        readErrors();
        return {succeeded, std::exchange(errors_, {})};
    }

private:
    // The call's result, or nothing when it failed, which it has said.
    std::optional<Value> call(const ScriptCall& call, const std::string& text) {
        if (!sq::rootSlot(vm_, call.table)) {
            say(text + " failed: the VM has no table " + call.table);
            return std::nullopt;
        }
        if (!sq::rootSlot(vm_, call.table, call.function)) {
            say(text + " failed: the table " + call.table + " has no function " + call.function);
            return std::nullopt;
        }
        std::vector<sq::ScriptValue> arguments;
        for (const Value& argument : call.arguments) {
            arguments.push_back(toScript(argument));
        }
        const sq::CallOutcome outcome = sq::callTableFunction(vm_, call.table, call.function, arguments);
        std::fflush(stdout);
        if (outcome.result < 0) {
            say(text + " failed: " + (outcome.error.empty() ? "a script error" : outcome.error));
            return std::nullopt;
        }
        return fromScript(outcome.value);
    }

    bool run(const ScriptCall& scriptCall) {
        const std::string text = formatCall(scriptCall);
        const std::optional<Value> result = call(scriptCall, text);
        if (result) {
            say(text + " -> " + formatValue(*result));
        }
        return result.has_value();
    }

    bool run(const Expect& expect) {
        const std::string text = formatCommand(expect);
        const std::optional<Value> result = call(expect.call, text);
        if (!result) {
            return false;
        }
        if (*result != expect.expected) {
            say(text + " failed: the result is " + formatValue(*result));
            return false;
        }
        say(text + " -> as expected");
        return true;
    }

    bool run(const Frames& frames) {
        refhost::frameLoop::setMeasuredDelta(1.0f / 60);
        double gameTime = 0;
        for (std::uint32_t i = 0; i < frames.count; ++i) {
            gameTime += refhost::frameLoop::runFrame().scaledDelta;
            refhost::hostRoutines::clearCalls(); // a frame's record of host calls, some 400 bytes
        }
        char line[96];
        std::snprintf(line, sizeof line, "frames %u -> %.6f s of game time", unsigned(frames.count), gameTime);
        say(line);
        return true;
    }

    bool run(const Save& save) {
        const std::int32_t result = refhost::saves::save(save.slot).result;
        say("save " + std::to_string(save.slot) + " -> " +
            meaning(result, refhost::gamemap::saveSucceeded, refhost::gamemap::saveFailed, "save", "saved",
                    [this] { return loaderReason(); }));
        return result == refhost::gamemap::saveSucceeded;
    }

    bool run(const Load& load) {
        char name[32];
        std::snprintf(name, sizeof name, "%04d.bin", int(load.slot));
        const bool empty = !fs::exists(refhost::saves::file(name));
        const std::int32_t result = refhost::saves::load(load.slot).result;
        say("load " + std::to_string(load.slot) + " -> " +
            meaning(result, refhost::gamemap::loadSucceeded, refhost::gamemap::loadFailed, "load", "loaded", [&] {
                return empty ? "slot " + std::to_string(load.slot) + " is empty, the save folder has no " + name
                             : loaderReason();
            }));
        return result == refhost::gamemap::loadSucceeded;
    }

    // What the host's result code of a save or a load means, and why it failed.
    template <class Reason>
    static std::string meaning(std::int32_t result, std::int32_t success, std::int32_t failure, const char* what,
                               const char* done, Reason&& reason) {
        const std::string code = "(result " + std::to_string(result);
        if (result == success) {
            return std::string(done) + " " + code + ", success)";
        }
        if (result == failure) {
            return "failed " + code + ", the game's " + what + " failed): " + reason();
        }
        return "failed " + code + ", which the game does not know)";
    }

    // The game is done with its VM, and makes a new one.
    bool run(const NewVm&) {
        sq::closeVM(vm_);
        vm_ = refhost::scriptHost::createVM();
        std::fflush(stdout);
        say("newvm -> a new Squirrel VM");
        return true;
    }

    bool run(const Memory&) {
        if (!countingMemory_) {
            say("memory failed: the loader's allocations cannot be counted (it imports no malloc)");
            return false;
        }
        const HeapUse loader = countedHeapUse();
        say("memory -> the loader holds " + plural(loader.blocks, "heap block") + " of " + std::to_string(loader.bytes) +
            " bytes; the game's heap holds " + std::to_string(processHeapBytes()) + " bytes; the process has " +
            std::to_string(privateBytes()) + " private bytes");
        return true;
    }

    // What the loader logged at error since the last look, kept for the command's outcome.
    void readErrors() {
        for (std::string& error : errorMessages(log_.newLines())) {
            errors_.push_back(std::move(error));
        }
    }

    // Why the loader refused a save or a load: the first error it logged meanwhile.
    std::string loaderReason() {
        readErrors();
        return errors_.empty() ? "the loader logged no reason" : errors_.front();
    }

    // The stand-in's records of the host calls a test looks at; hxza-run has no use for them,
    // and a long session would keep them all.
    static void forgetHostCalls() {
        refhost::hostRoutines::clearCalls();
        refhost::saves::clearFileCalls();
        refhost::saves::clearCipherCalls();
        refhost::game::clearScanCalls();
    }

    // What the stand-in noticed going wrong in the game's memory since the last command: a host
    // object released the wrong way or not at all, a damaged host record, a clobbered register.
    // The game would go on, and fail later or leak.
    bool noticedNothing() {
        std::vector<std::string> found;
        for (auto&& source : {refhost::game::problems(), refhost::saves::problems(), refhost::hostHeap::problems(),
                              refhost::hostRoutines::problems(), refhost::registerChecks::problems()}) {
            found.insert(found.end(), source.begin(), source.end());
        }
        for (const std::string& block : refhost::hostHeap::unreleased()) {
            found.push_back("the loader did not release " + block);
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
    LogFollower log_;
    sq::VM* vm_ = nullptr;
    bool countingMemory_ = false;
    std::vector<std::string> errors_;
    std::set<std::string> reported_;
};

// With --strict, says what the loader logged at error during a step, and which plug-in imports a
// player's game would not find; true when there is neither.
bool strictlyClean(const Played& played, const std::string& step) {
    if (!played.errors.empty()) {
        say("hxza-run: --strict: the loader logged " + plural(played.errors.size(), "error") + " during " + step);
    }
    if (played.unfoundImports != 0) {
        say("hxza-run: --strict: " + plural(played.unfoundImports, "plug-in import") +
            " a player's game would not find");
    }
    return played.errors.empty() && played.unfoundImports == 0;
}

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

    const bool countMemory = std::any_of(invocation.commands.begin(), invocation.commands.end(),
                                         [](const Command& c) { return std::holds_alternative<Memory>(c); });
    std::optional<Game> game;
    Played started;
    try {
        game.emplace(invocation.gameFolder);
        started = game->start(countMemory);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hxza-run: the game cannot start: %s\n", e.what());
        return exitCannotStart;
    }
    bool failed = !started.succeeded;
    bool strictFailed = invocation.strict && !strictlyClean(started, "the game's start-up");
    for (const Command& command : invocation.commands) {
        const Played played = game->play(command);
        failed = failed || !played.succeeded;
        if (invocation.strict && !strictlyClean(played, formatCommand(command))) {
            strictFailed = true;
        }
    }
    return failed ? exitCommandFailed : strictFailed ? exitStrictFailed : exitOk;
}
