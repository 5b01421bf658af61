/*
 * Turns one line of the runner's command language into a Command, and turns Commands and Values
 * back into that language. Reader walks a line with a single cursor, at_. Each helper consumes its
 * token and, on a mistake, throws CommandError naming the 1-based column, often after moving at_
 * back to the token's start so the column points at it. parseCommand reads a single line, and
 * parseCommandFile splits text on newlines and adds the line number to any error. The format
 * functions write text in the same grammar the Reader accepts.
 */
#include "Commands.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace hxza::run {
namespace {

// Includes '\r' and '\n', so a CRLF line or a line passed with its newline still ends cleanly.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// ASCII letters and '_' only; digits may follow but not lead.
bool isIdentifierStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isIdentifierPart(char c) {
    return isIdentifierStart(c) || isDigit(c);
}
// Gives -1 for anything else, which is what stops the hex loops.
int hexDigit(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads one command's text from left to right; every error names the column it was found at.
class Reader {
public:
    // Keeps only a view, so the text must outlive the Reader; parseCommand keeps one for a single
    // call.
    explicit Reader(std::string_view text) : text_(text) {}

    // Blank and comment-only lines give nullopt. A '.' after the first word makes that word a
    // table, so "save.Get()" is a call, not the save command.
    std::optional<Command> command() {
        skipBlanks();
        if (atEnd()) {
            return std::nullopt;
        }
        const std::size_t wordAt = at_;
        const std::string word = identifier("a command or Table.Function(...)");
        skipBlanks();
        Command command;
        if (peek() == '.') {
            command = callOrExpect(word);
        } else if (word == "frames") {
            command = Frames{static_cast<std::uint32_t>(count(0, maxFrames, "a frame count"))};
        } else if (word == "save") {
            command = Save{slot()};
        } else if (word == "load") {
            command = Load{slot()};
        } else if (word == "newvm") {
            command = NewVm{};
        } else if (word == "memory") {
            command = Memory{};
        } else {
            // Moves back to the word's start so the column points at the unknown word.
            at_ = wordAt;
            fail("unknown command '" + word +
                 "' (commands: Table.Function(...), Table.Function(...) == VALUE, frames N, save N, load N, newvm, "
                 "memory)");
        }
        // A '#' counts as the end, so "frames 3 # wait" is accepted.
        skipBlanks();
        if (!atEnd()) {
            fail("unexpected text after the command");
        }
        return command;
    }

private:
    // End of the text, or the start of a comment.
    bool atEnd() const { return at_ >= text_.size() || text_[at_] == '#'; }
    // Past the end this gives '\0', which none of the character tests accept, so loops that peek
    // stop without a bound check of their own.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

    void skipBlanks() {
        while (at_ < text_.size() && isBlank(text_[at_])) {
            ++at_;
        }
    }

    // Columns count from 1: with at_ at 6 the message starts "column 7: ".
    [[noreturn]] void fail(const std::string& what) const {
        throw CommandError("column " + std::to_string(at_ + 1) + ": " + what);
    }

    // Skips blanks first, so "T . F ( )" reads the same as "T.F()".
    void expect(char c, const char* what) {
        skipBlanks();
        if (peek() != c) {
            fail(std::string("expected ") + what);
        }
        ++at_;
    }

    std::string identifier(const char* what) {
        if (!isIdentifierStart(peek())) {
            fail(std::string("expected ") + what);
        }
        const std::size_t start = at_;
        while (at_ < text_.size() && isIdentifierPart(text_[at_])) {
            ++at_;
        }
        return std::string(text_.substr(start, at_ - start));
    }

    // Numbers, words and strings end where a separator or the end of the command begins.
    void expectTokenEnd(const char* what) const {
        // For "frames 12x" the digits stop at 'x', which is no separator, so this fails with the
        // column of the 'x'.
        if (at_ < text_.size() && !isBlank(text_[at_]) && text_[at_] != ',' && text_[at_] != ')' && text_[at_] != '#') {
            fail(std::string("malformed ") + what);
        }
    }

    // Takes no sign, since the first character must be a digit. from_chars moves past every digit
    // even on overflow. The token end is checked first; range errors then reset at_ so the column
    // points at the number: "save 99999999999" fails with "column 6: a slot number from 0 to
    // 2147483647".
    std::int64_t count(std::int64_t lowest, std::int64_t highest, const char* what) {
        const std::size_t start = at_;
        if (!isDigit(peek())) {
            fail(std::string("expected ") + what);
        }
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), value);
        at_ = static_cast<std::size_t>(end - text_.data());
        expectTokenEnd("number");
        if (error != std::errc{} || value < lowest || value > highest) {
            at_ = start;
            fail(std::string(what) + " from " + std::to_string(lowest) + " to " + std::to_string(highest));
        }
        return value;
    }

    std::int32_t slot() {
        return static_cast<std::int32_t>(count(0, std::numeric_limits<std::int32_t>::max(), "a slot number"));
    }

    // A call, or a call and the result it must give.
    Command callOrExpect(std::string table) {
        ScriptCall made = call(std::move(table));
        skipBlanks();
        if (peek() != '=') {
            return made;
        }
        // A lone '=' is refused. "T.F() == 3" becomes an Expect holding the call and the integer
        // 3.
        if (at_ + 1 >= text_.size() || text_[at_ + 1] != '=') {
            fail("expected '==' and the result the call must give");
        }
        at_ += 2;
        skipBlanks();
        if (atEnd()) {
            fail("expected the result after '==': null, true, false, a number or a \"string\"");
        }
        return Expect{std::move(made), literal("the result")};
    }

    ScriptCall call(std::string table) {
        ScriptCall call{std::move(table), {}, {}};
        expect('.', "'.'");
        skipBlanks();
        call.function = identifier("a function name after the '.'");
        expect('(', "'(' after the function name");
        skipBlanks();
        // Empty parentheses return at once. Otherwise a value must follow every ',', so "T.F(1,)"
        // fails with "expected an argument".
        if (peek() == ')') {
            ++at_;
            return call;
        }
        for (;;) {
            skipBlanks();
            call.arguments.push_back(literal());
            skipBlanks();
            if (peek() == ',') {
                ++at_;
            } else if (peek() == ')') {
                ++at_;
                return call;
            } else {
                fail("expected ',' or ')' after an argument");
            }
        }
    }

    // A value as typed; `what` names it in the message when there is none.
    Value literal(const char* what = "an argument") {
        // The first character picks the kind. Words other than null, true and false are refused
        // with the word's column, so names cannot be passed as arguments.
        const char c = peek();
        if (c == '"') {
            return stringLiteral();
        }
        if (isDigit(c) || c == '-' || c == '+') {
            return numberLiteral();
        }
        if (isIdentifierStart(c)) {
            const std::size_t start = at_;
            // The empty description never shows, because the character was already checked as an
            // identifier start.
            const std::string word = identifier("");
            if (word == "null") {
                return nullValue();
            }
            if (word == "true" || word == "false") {
                return boolValue(word == "true");
            }
            at_ = start;
            fail("'" + word + "' is no literal (null, true, false, a number or a \"string\")");
        }
        fail(std::string("expected ") + what + ": null, true, false, a number or a \"string\"");
    }

    Value numberLiteral() {
        const std::size_t start = at_;
        // The sign is consumed here; "-.5" fails at the '.' because a digit must come next.
        const bool negative = peek() == '-';
        if (peek() == '-' || peek() == '+') {
            ++at_;
        }
        if (!isDigit(peek())) {
            fail("expected a digit");
        }
        if (peek() == '0' && at_ + 1 < text_.size() && (text_[at_ + 1] == 'x' || text_[at_ + 1] == 'X')) {
            return hexLiteral(start, negative);
        }
        const std::size_t digitsAt = at_;
        while (isDigit(peek())) {
            ++at_;
        }
        // A fraction or an exponent makes the number a float: "1e3" is a float, "13" an integer.
        bool isFloat = false;
        if (peek() == '.') {
            isFloat = true;
            ++at_;
            while (isDigit(peek())) {
                ++at_;
            }
        }
        if (peek() == 'e' || peek() == 'E') {
            isFloat = true;
            ++at_;
            if (peek() == '-' || peek() == '+') {
                ++at_;
            }
            if (!isDigit(peek())) {
                fail("expected the exponent's digits");
            }
            while (isDigit(peek())) {
                ++at_;
            }
        }
        expectTokenEnd("number");
        // from_chars takes a leading '-' but no '+'.
        const char* first = text_.data() + (negative ? start : digitsAt);
        const char* last = text_.data() + at_;
        Value value;
        std::errc error;
        if (isFloat) {
            value.kind = Value::Kind::Float;
            error = std::from_chars(first, last, value.number).ec;
        } else {
            value.kind = Value::Kind::Integer;
            error = std::from_chars(first, last, value.integer).ec;
        }
        // Range failures move at_ back to the sign or first digit. "1e39" is too big for a float
        // and "9223372036854775808" too big for an integer, while "-9223372036854775808" fits
        // because its '-' is parsed with it.
        if (error != std::errc{} || (isFloat && !std::isfinite(value.number))) {
            at_ = start;
            fail(isFloat ? "the number is out of range for a 32-bit float" : "the number is out of range for a 64-bit integer");
        }
        return value;
    }

    // 0x with up to 16 hexadecimal digits: the integer of those 64 bits, as in Squirrel.
    Value hexLiteral(std::size_t start, bool negative) {
        at_ += 2;
        std::uint64_t bits = 0;
        std::size_t digits = 0;
        for (; hexDigit(peek()) >= 0; ++at_, ++digits) {
            bits = bits << 4 | static_cast<std::uint64_t>(hexDigit(peek()));
        }
        expectTokenEnd("hexadecimal number");
        if (digits == 0 || digits > 16) {
            at_ = start;
            fail("a hexadecimal number has 1 to 16 digits");
        }
        return integerValue(static_cast<std::int64_t>(negative ? 0 - bits : bits));
    }

    // Characters are copied raw until the closing quote, so a '#' inside quotes stays text. A
    // backslash at the very end of the line counts as a missing closing quote.
    Value stringLiteral() {
        ++at_; // the opening quote
        Value value = hxza::run::stringValue({});
        for (;;) {
            if (at_ >= text_.size()) {
                fail("the string has no closing '\"'");
            }
            const char c = text_[at_++];
            if (c == '"') {
                break;
            }
            if (c != '\\') {
                value.text += c;
            } else if (at_ >= text_.size()) {
                fail("the string has no closing '\"'");
            } else {
                value.text += escape();
            }
        }
        // Text right after the closing quote, as in "a"b, makes a malformed string.
        expectTokenEnd("string");
        return value;
    }

    // \x reads at most two hex digits: \x7 is byte 7, and \x123 is byte 0x12 followed by '3'. \0
    // puts a zero byte into the text.
    char escape() {
        const char c = peek();
        ++at_;
        switch (c) {
        case '"': return '"';
        case '\'': return '\'';
        case '\\': return '\\';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'a': return '\a';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'v': return '\v';
        case '0': return '\0';
        case 'x': {
            int byte = 0;
            int digits = 0;
            for (; digits < 2 && hexDigit(peek()) >= 0; ++digits, ++at_) {
                byte = byte * 16 + hexDigit(peek());
            }
            if (digits == 0) {
                fail("\\x needs one or two hexadecimal digits");
            }
            return static_cast<char>(byte);
        }
        default:
            // Steps back so the column points at the unknown escape letter.
            --at_;
            fail(std::string("unknown escape \\") + c);
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

Value nullValue() {
    return Value{};
}
Value boolValue(bool value) {
    Value v;
    v.kind = Value::Kind::Bool;
    v.boolean = value;
    return v;
}
Value integerValue(std::int64_t value) {
    Value v;
    v.kind = Value::Kind::Integer;
    v.integer = value;
    return v;
}
Value floatValue(float value) {
    Value v;
    v.kind = Value::Kind::Float;
    v.number = value;
    return v;
}
Value stringValue(std::string bytes) {
    Value v;
    v.kind = Value::Kind::String;
    v.text = std::move(bytes);
    return v;
}
// The type name goes in `text`, and formatValue prints it in parentheses.
Value otherValue(std::string typeName) {
    Value v;
    v.kind = Value::Kind::Other;
    v.text = std::move(typeName);
    return v;
}

std::optional<Command> parseCommand(std::string_view text) {
    return Reader(text).command();
}

std::vector<Command> parseCommandFile(std::string_view text) {
    std::vector<Command> commands;
    std::size_t lineNumber = 1;
    for (std::size_t start = 0; start < text.size(); ++lineNumber) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        try {
            if (std::optional<Command> command = parseCommand(text.substr(start, end - start))) {
                commands.push_back(std::move(*command));
            }
        } catch (const CommandError& e) {
            throw CommandError("line " + std::to_string(lineNumber) + ", " + e.what());
        }
        start = end + 1;
    }
    return commands;
}

std::string formatValue(const Value& value) {
    switch (value.kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return value.boolean ? "true" : "false";
    case Value::Kind::Integer: return std::to_string(value.integer);
    case Value::Kind::Float: {
        // NaN is spelled out; to_chars gives the shortest text that reads back to the same float.
        if (std::isnan(value.number)) {
            return "nan";
        }
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, value.number).ptr;
        std::string shortest(text, end);
        // The shortest form of 3.0f is "3", which would read back as an integer.
        if (shortest.find_first_of(".ein") == std::string::npos) {
            shortest += ".0";
        }
        return shortest;
    }
    case Value::Kind::String: {
        std::string quoted = "\"";
        for (const char c : value.text) {
            switch (c) {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            default:
                // Other control bytes and 0x7F become \x with exactly two uppercase digits, so a
                // following hex letter is not read into the escape: byte 1 then 'A' gives \x01A,
                // which escape reads back as byte 1 and 'A'. Bytes from 0x80 up are copied as they
                // are.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    static constexpr char digits[] = "0123456789ABCDEF";
                    quoted += "\\x";
                    quoted += digits[static_cast<unsigned char>(c) >> 4];
                    quoted += digits[static_cast<unsigned char>(c) & 0xF];
                } else {
                    quoted += c;
                }
            }
        }
        return quoted + '"';
    }
    case Value::Kind::Other: return "(" + value.text + ")";
    }
    // Reached only for a kind that none of the cases names.
    return "?";
}

// Arguments are joined with ", ", giving for example T.F(1, "a").
std::string formatCall(const ScriptCall& call) {
    std::string text = call.table + "." + call.function + "(";
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
        text += (i > 0 ? ", " : "") + formatValue(call.arguments[i]);
    }
    return text + ")";
}

// There is one overload per alternative, and each writes the form the Reader accepts, such as
// "frames 3" or "T.F() == null".
std::string formatCommand(const Command& command) {
    struct Format {
        std::string operator()(const ScriptCall& call) const { return formatCall(call); }
        std::string operator()(const Expect& expect) const {
            return formatCall(expect.call) + " == " + formatValue(expect.expected);
        }
        std::string operator()(const Frames& frames) const { return "frames " + std::to_string(frames.count); }
        std::string operator()(const Save& save) const { return "save " + std::to_string(save.slot); }
        std::string operator()(const Load& load) const { return "load " + std::to_string(load.slot); }
        std::string operator()(const NewVm&) const { return "newvm"; }
        std::string operator()(const Memory&) const { return "memory"; }
    };
    return std::visit(Format{}, command);
}

} // namespace hxza::run
