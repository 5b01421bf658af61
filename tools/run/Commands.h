#pragma once
// hxza-run's commands: what a plug-in author asks the game stand-in to do, read from the command
// line or a command file, and how script values print. Plain C++, so the unit tests check it
// natively; playing the commands is the Windows program's part (RunMain.cpp).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hxza::run {

// A script value as hxza-run writes it into a call and prints it from a result.
struct Value {
    enum class Kind { Null, Bool, Integer, Float, String, Other };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0; // SQInteger
    float number = 0;         // SQFloat: 32 bits in the game's VM
    std::string text;         // String: its bytes; Other: the type's name ("table", "closure", ...)
    bool operator==(const Value&) const = default;
};
Value nullValue();
Value boolValue(bool value);
Value integerValue(std::int64_t value);
Value floatValue(float value);
Value stringValue(std::string bytes);
// A value with no literal: a table, function, ..., by its type's name.
Value otherValue(std::string typeName);

// `Table.Function(arguments...)`, as a script calls it.
struct ScriptCall {
    std::string table;
    std::string function;
    std::vector<Value> arguments;
    bool operator==(const ScriptCall&) const = default;
};
// `Table.Function(arguments...) == VALUE`: the call, which must give VALUE (the same type and
// value: 3 is not 3.0) or the run fails.
struct Expect {
    ScriptCall call;
    Value expected;
    bool operator==(const Expect&) const = default;
};
// `frames N`: the game runs N frames.
struct Frames {
    std::uint32_t count;
    bool operator==(const Frames&) const = default;
};
// `save N`, `load N`: the game saves into, or loads, slot N.
struct Save {
    std::int32_t slot;
    bool operator==(const Save&) const = default;
};
struct Load {
    std::int32_t slot;
    bool operator==(const Load&) const = default;
};
// `newvm`: the game makes a new Squirrel VM; later calls run in it.
struct NewVm {
    bool operator==(const NewVm&) const = default;
};

// `memory`: what the loader holds on the heap, and the process's private bytes.
struct Memory {
    bool operator==(const Memory&) const = default;
};

using Command = std::variant<ScriptCall, Expect, Frames, Save, Load, NewVm, Memory>;

// A command that cannot be read: what is wrong, and where ("line 3: ..." from a command file).
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest `frames` count: a run of that many frames takes seconds, not hours.
inline constexpr std::uint32_t maxFrames = 1'000'000;

// One command. A `#` outside a string starts a comment; a text that is blank or only a comment
// holds no command. Throws CommandError.
std::optional<Command> parseCommand(std::string_view text);

// A command file: one command per line (line ends "\n" or "\r\n"), blank lines and `#` comments
// skipped. Throws CommandError naming the line.
std::vector<Command> parseCommandFile(std::string_view text);

// A value as a literal reads: null, true, false, 42, -7, 1.5, 3.0 (a float always shows a point or
// an exponent), "text" with \" \\ \n \r \t and \xHH escapes; any other value as (table) etc.
std::string formatValue(const Value& value);
// `Table.Function(arguments...)` with the arguments as formatValue writes them.
std::string formatCall(const ScriptCall& call);
// A command as it is typed, which reads back as the same command.
std::string formatCommand(const Command& command);

} // namespace hxza::run
