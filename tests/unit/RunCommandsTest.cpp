// hxza-run's commands (tools/run/Commands.h): what each text reads as, what it refuses and where,
// and how values print.

#include "Commands.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace hxza::run {

// How a failing check prints a command.
void PrintTo(const Command& command, std::ostream* out) {
    *out << formatCommand(command);
}

namespace {

// Short wrappers over the SDK's value makers, so each case table below reads as literal, typed
// values.
Value integer(std::int64_t v) {
    return integerValue(v);
}
Value number(float v) {
    return floatValue(v);
}
Value text(std::string v) {
    return stringValue(std::move(v));
}
Value boolean(bool v) {
    return boolValue(v);
}
// Arguments default to empty, so call("Econ", "Balance") is the command that "Econ.Balance()" must
// read as.
ScriptCall call(std::string table, std::string function, std::vector<Value> arguments = {}) {
    return ScriptCall{std::move(table), std::move(function), std::move(arguments)};
}
// The command form "call == result": the call to make and the value it must give back.
Command expect(ScriptCall made, Value result) {
    return Expect{std::move(made), std::move(result)};
}

struct ReadCase {
    const char* text;
    Command command;
};

// Spaces around any token are skipped, and '#' starts a comment only outside a string. A number
// with '.' or an exponent reads as a float, any other as a 64-bit integer. A hexadecimal literal
// fills the 64 bits as they are: 0xFFFFFFFFFFFFFFFF reads as -1. "frames.Count()" is a call, not
// the frames command, because a '.' follows the word. The escaped string is built with its length,
// 14, since it holds a NUL that a plain C string would stop at.
TEST(RunCommands, ReadsEachCommand) {
    const ReadCase cases[] = {
        // The commands of the game.
        {"frames 3", Frames{3}},
        {"  frames   0  ", Frames{0}},
        {"frames 1000000", Frames{1'000'000}},
        {"save 1", Save{1}},
        {"load 2147483647", Load{2147483647}},
        {"newvm", NewVm{}},
        {"newvm # a comment", NewVm{}},
        {"memory", Memory{}},
        // Calls and their literals.
        {"Example.Greet()", call("Example", "Greet")},
        {" Example . Greet ( ) ", call("Example", "Greet")},
        {R"(Example.Greet("you"))", call("Example", "Greet", {text("you")})},
        {"frames.Count()", call("frames", "Count")},
        {"T_1.f_2(null, true, false)", call("T_1", "f_2", {nullValue(), boolean(true), boolean(false)})},
        {"T.f(0, -1, +2, 0x7fffffffffffffff, -0x10)",
         call("T", "f", {integer(0), integer(-1), integer(2), integer(std::numeric_limits<std::int64_t>::max()), integer(-16)})},
        {"T.f(0xFFFFFFFFFFFFFFFF, -9223372036854775808)",
         call("T", "f", {integer(-1), integer(std::numeric_limits<std::int64_t>::min())})},
        {"T.f(1.5, -2., 2e3, 1E-2, 0.1)", call("T", "f", {number(1.5f), number(-2.0f), number(2000.0f), number(0.01f), number(0.1f)})},
        {R"(T.f("a\"b\\c\n\r\t\a\b\f\v\0\'", "\x41\x4a\x7", "#not a comment"))",
         call("T", "f", {text(std::string("a\"b\\c\n\r\t\a\b\f\v\0'", 14)), text("AJ\x07"), text("#not a comment")})},
        {"T.f(\"\xC8\xE2\") # ANSI bytes pass as they are", call("T", "f", {text("\xC8\xE2")})},
        // A call and the result it must give.
        {"Econ.Balance() == 69", expect(call("Econ", "Balance"), integer(69))},
        {"Econ.Balance()==-69#a comment", expect(call("Econ", "Balance"), integer(-69))},
        {"  Econ.Rate( 2 )  ==  1.5  ", expect(call("Econ", "Rate", {integer(2)}), number(1.5f))},
        {R"(T.f("a") == "a == b")", expect(call("T", "f", {text("a")}), text("a == b"))},
        {"T.f() == null", expect(call("T", "f"), nullValue())},
        {"T.f() == false", expect(call("T", "f"), boolean(false))},
        {"T.f() == 0x10", expect(call("T", "f"), integer(16))},
    };
    // parseCommand returns an optional; comparing against a filled optional makes a nullopt result
    // fail too, with the text shown.
    for (const ReadCase& c : cases) {
        EXPECT_EQ(parseCommand(c.text), std::optional<Command>(c.command)) << c.text;
    }
}

// Text with nothing to run reads as no command (nullopt), not as an error.
TEST(RunCommands, BlankTextAndCommentsAreNoCommand) {
    for (const char* text : {"", "   ", "\t\r", "# only a comment", "   # indented"}) {
        EXPECT_EQ(parseCommand(text), std::nullopt) << "'" << text << "'";
    }
}

// What is refused, and the column the message names.
struct RefusedCase {
    // Only the start of the error text: the check matches a prefix, so the parser may add more
    // after it.
    const char* text;
    const char* message;
};

// Columns count from 1 and point where reading stopped. For "frames" (6 characters) the missing
// count is at column 7, just past the end. For "frames -1" it is column 8, the '-', since a frame
// count takes no sign. A range error names the column where the number begins, as
// "T.f(9223372036854775808)" names column 5.
TEST(RunCommands, RefusesWhatItCannotReadAndSaysWhere) {
    const RefusedCase cases[] = {
        {"jump 3", "column 1: unknown command 'jump'"},
        {"3 frames", "column 1: expected a command or Table.Function(...)"},
        {"frames", "column 7: expected a frame count"},
        {"frames -1", "column 8: expected a frame count"},
        {"frames 1000001", "column 8: a frame count from 0 to 1000000"},
        {"frames 3x", "column 9: malformed number"},
        {"save 2147483648", "column 6: a slot number from 0 to 2147483647"},
        {"newvm now", "column 7: unexpected text after the command"},
        {"Example.", "column 9: expected a function name after the '.'"},
        {"Example.Greet", "column 14: expected '(' after the function name"},
        {"Example.Greet(1", "column 16: expected ',' or ')' after an argument"},
        {"Example.Greet(1,)", "column 17: expected an argument"},
        {"Example.Greet(1 2)", "column 17: expected ',' or ')' after an argument"},
        {"Example.Greet() x", "column 17: unexpected text after the command"},
        {"T.f(yes)", "column 5: 'yes' is no literal"},
        {"T.f(12ab)", "column 7: malformed number"},
        {"T.f(1e)", "column 7: expected the exponent's digits"},
        {"T.f(-)", "column 6: expected a digit"},
        {"T.f(9223372036854775808)", "column 5: the number is out of range for a 64-bit integer"},
        {"T.f(1e39)", "column 5: the number is out of range for a 32-bit float"},
        {"T.f(0x)", "column 5: a hexadecimal number has 1 to 16 digits"},
        {"T.f(0x10000000000000000)", "column 5: a hexadecimal number has 1 to 16 digits"},
        {R"(T.f("open)", "column 10: the string has no closing '\"'"},
        {R"(T.f("open\)", "column 11: the string has no closing '\"'"},
        {R"(T.f("a\q"))", "column 8: unknown escape \\q"},
        {R"(T.f("\x"))", "column 8: \\x needs one or two hexadecimal digits"},
        {R"(T.f("a"b))", "column 8: malformed string"},
        {R"(T.f('a'))", "column 5: expected an argument"},
        {"T.f() = 3", "column 7: expected '==' and the result the call must give"},
        {"T.f() =", "column 7: expected '=='"},
        {"T.f() ==", "column 9: expected the result after '=='"},
        {"T.f() == # a comment", "column 10: expected the result after '=='"},
        {"T.f() == 3 4", "column 12: unexpected text after the command"},
        {"T.f() == 3 == 3", "column 12: unexpected text after the command"},
        {"T.f() == yes", "column 10: 'yes' is no literal"},
        {"T.f() == (table)", "column 10: expected the result: null, true, false"},
        {"frames 3 == 3", "column 10: unexpected text after the command"},
        {"memory 1", "column 8: unexpected text after the command"},
    };
    // Each text must throw CommandError; returning at all, even with no command, counts as a
    // failure.
    for (const RefusedCase& c : cases) {
        try {
            (void)parseCommand(c.text);
            ADD_FAILURE() << c.text << " was read";
        } catch (const CommandError& e) {
            // rfind from position 0 can only match at the very start, so this is a prefix test.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.text << ": " << e.what();
        }
    }
}

// Both "\r\n" and "\n" end a line, the last line needs no ending, and blank and comment lines give
// no command.
TEST(RunCommands, ReadsACommandFileLineByLine) {
    const std::string file = "# a session\r\n"
                             "\r\n"
                             "Example.Greet(\"you\")  # say hello\r\n"
                             "save 1\n"
                             "   \n"
                             "load 1";
    EXPECT_EQ(parseCommandFile(file),
              (std::vector<Command>{call("Example", "Greet", {text("you")}), Save{1}, Load{1}}));
    try {
        parseCommandFile("save 1\n# fine\nload x\n");
        ADD_FAILURE() << "a bad third line was read";
    } catch (const CommandError& e) {
        // An error from a file carries "line N, " ahead of the column that parseCommand alone
        // would give.
        EXPECT_STREQ(e.what(), "line 3, column 6: expected a slot number");
    }
}

struct PrintCase {
    Value value;
    const char* printed;
};

// A float always prints with a '.' or an exponent (3.0f as "3.0", -0.0f as "-0.0") so it reads
// back as a float, not an integer. Text escapes quotes, backslashes and control bytes, 0x7F
// included, as \xNN, while a byte such as 0xC8 passes as it is, as it reads in.
TEST(RunCommands, PrintsValuesAsTheLiteralsThatReadBackAsThem) {
    const PrintCase cases[] = {
        {nullValue(), "null"},
        {boolean(true), "true"},
        {boolean(false), "false"},
        {integer(42), "42"},
        {integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {number(1.5f), "1.5"},
        {number(3.0f), "3.0"},
        {number(-0.0f), "-0.0"},
        {number(0.1f), "0.1"},
        {number(16777216.0f), "16777216.0"},
        {number(1e30f), "1e+30"},
        {number(std::numeric_limits<float>::infinity()), "inf"},
        {number(std::numeric_limits<float>::quiet_NaN()), "nan"},
        {text(""), R"("")"},
        {text("say \"hi\"\\\n\r\t\x01\x7F\xC8"), "\"say \\\"hi\\\"\\\\\\n\\r\\t\\x01\\x7F\xC8\""},
        {otherValue("table"), "(table)"},
    };
    for (const PrintCase& c : cases) {
        EXPECT_EQ(formatValue(c.value), c.printed);
        // Every finite value prints as a literal that reads back as the same value.
        if (c.value.kind != Value::Kind::Other && c.printed != std::string("inf") && c.printed != std::string("nan")) {
            EXPECT_EQ(parseCommand(std::string("T.f(") + c.printed + ")"), std::optional<Command>(call("T", "f", {c.value})))
                << c.printed;
        }
    }
    // formatCall separates arguments with ", " and prints each one as formatValue does.
    EXPECT_EQ(formatCall(ScriptCall{"Example", "Greet", {text("you"), integer(2), number(0.5f)}}),
              R"(Example.Greet("you", 2, 0.5))");
}

// What hxza-run echoes of a command is the command as typed, and reads back as the same command.
struct EchoCase {
    Command command;
    const char* printed;
};

// Each command is checked both ways: it prints as the given text, and that text parses back to the
// same command.
TEST(RunCommands, EchoesEveryCommandAsItReadsBack) {
    const EchoCase cases[] = {
        {call("Example", "Greet", {text("you")}), R"(Example.Greet("you"))"},
        {expect(call("Econ", "Balance"), integer(69)), "Econ.Balance() == 69"},
        {expect(call("T", "f", {number(3.0f)}), number(3.0f)), "T.f(3.0) == 3.0"},
        {expect(call("T", "f"), text("say \"hi\"")), R"(T.f() == "say \"hi\"")"},
        {expect(call("T", "f"), nullValue()), "T.f() == null"},
        {Frames{60}, "frames 60"},
        {Save{7}, "save 7"},
        {Load{2147483647}, "load 2147483647"},
        {NewVm{}, "newvm"},
        {Memory{}, "memory"},
    };
    for (const EchoCase& c : cases) {
        // A float argument and result keep their ".0", so "T.f(3.0) == 3.0" cannot read back with
        // integers.
        EXPECT_EQ(formatCommand(c.command), c.printed);
        EXPECT_EQ(parseCommand(c.printed), std::optional<Command>(c.command)) << c.printed;
    }
}

} // namespace
} // namespace hxza::run
