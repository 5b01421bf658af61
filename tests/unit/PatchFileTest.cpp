#include "fixes/PatchFile.h"

#include "core/Log.h"

#include "TestSupport.h"

#include <HXZAModLoader/Patching.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Failure messages name the result instead of dumping its bytes.
static void PrintTo(HexToStringResult result, std::ostream* os) {
    constexpr const char* names[] = {"Success", "InvalidTokenSize", "InvalidToken"};
    const auto index = static_cast<std::size_t>(result);
    *os << (index < std::size(names) ? names[index] : "HexToStringResult(?)");
}

namespace {

using hxza::test::readFile;
using hxza::test::splitLines;
using hxza::test::writeFile;

// ---------------------------------------------------------------------------------------------
// parseByteArray

struct ByteRow {
    std::string_view text;
    HexToStringResult result;
    ByteVector appended;
};

TEST(ParseByteArray, Table) {
    using R = HexToStringResult;
    const ByteRow rows[] = {
        // two hex digits per token, any case, appended in order
        {"90", R::Success, {0x90}},
        {"90 91 c3 Ff 0A", R::Success, {0x90, 0x91, 0xC3, 0xFF, 0x0A}},
        // any white space separates tokens, and leading white space is skipped
        {"  90\t91\n92\r\n93\v94\f95", R::Success, {0x90, 0x91, 0x92, 0x93, 0x94, 0x95}},
        // a sign and one digit is a number too; a negative one keeps its low 8 bits
        {"-1", R::Success, {0xFF}},
        {"-f", R::Success, {0xF1}},
        {"+f", R::Success, {0x0F}},
        // a token that is not two characters long, or none where one is expected
        {"", R::InvalidTokenSize, {}},
        {" \t", R::InvalidTokenSize, {}},
        {"90 ", R::InvalidTokenSize, {}},
        {"90\n", R::InvalidTokenSize, {}},
        {"9", R::InvalidTokenSize, {}},
        {"9090", R::InvalidTokenSize, {}},
        {"90 91 9", R::InvalidTokenSize, {}},
        {"9 9G", R::InvalidTokenSize, {}},
        // two characters that are not entirely a hexadecimal number
        {"9G", R::InvalidToken, {}},
        {"G9", R::InvalidToken, {}},
        {"0x", R::InvalidToken, {}},
        {"--", R::InvalidToken, {}},
        {"90 zz 91", R::InvalidToken, {}},
        {"9G 9", R::InvalidToken, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << '"' << row.text << '"');
        // What the output already holds stays in front on success and is all there is on failure.
        ByteVector out{0xAA, 0xBB};
        ByteVector expected = out;
        expected.insert(expected.end(), row.appended.begin(), row.appended.end());
        EXPECT_EQ(parseByteArray(std::string(row.text), out), row.result);
        EXPECT_EQ(out, expected);
    }
}

// Every token of two characters that are not white space reads as strtol reads it in base 16,
// consumed whole, keeping the low 8 bits.
TEST(ParseByteArray, EveryTwoCharacterTokenReadsAsStrtol) {
    const auto blank = [](char c) { return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos; };
    for (int first = 1; first < 256; ++first) {
        for (int second = 1; second < 256; ++second) {
            const std::string token{char(first), char(second)};
            if (blank(token[0]) || blank(token[1])) {
                continue;
            }
            char* end = nullptr;
            const long value = std::strtol(token.c_str(), &end, 16);
            const bool whole = end == token.c_str() + 2;
            ByteVector out;
            ASSERT_EQ(parseByteArray(token, out), whole ? HexToStringResult::Success : HexToStringResult::InvalidToken)
                << "token " << first << " " << second;
            ASSERT_EQ(out, whole ? ByteVector{static_cast<std::uint8_t>(value)} : ByteVector{})
                << "token " << first << " " << second;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Patch lines: what reaches the writer, and what reaches the log.

using Write = std::pair<std::uint64_t, ByteVector>;

constexpr std::string_view error = "[   error] ";
constexpr std::string_view debug = "[   debug] ";

constexpr std::string_view badFormat = "invalid patch format, must be <offset>=<values>";
constexpr std::string_view badOffset = "invalid offset, must be a hexadecimal number, e.g. 0x123456";
constexpr std::string_view outOfBounds = "offset out of bounds";
constexpr std::string_view badTokenSize = "invalid payload token size, must be two hexadecimal numbers per token";
constexpr std::string_view badToken = "invalid payload token";
constexpr std::string_view applied = "applied patch successfully";
constexpr std::string_view utf16LittleEndian =
    "the file is UTF-16 (little-endian) text, not read: save it as UTF-8 or ANSI";
constexpr std::string_view utf16BigEndian = "the file is UTF-16 (big-endian) text, not read: save it as UTF-8 or ANSI";

std::string logLine(std::string_view level, std::string_view where, std::string_view message) {
    return std::string(level) + "[" + std::string(where) + "] " + std::string(message);
}

// Every record, debug included, is logged into a fresh directory; the fake writer stands in for
// the host image.
class PatchLines : public hxza::test::LogDirTest {
protected:
    void SetUp() override {
        LogDirTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            hxza::log::setup(0);
        }
    }

    hxza::fixes::PatchWriter writer() {
        return [this](const ByteVector& bytes, std::uint64_t offset) { writes.emplace_back(offset, bytes); };
    }

    void apply(std::string_view text, std::string_view name) {
        std::istringstream lines{std::string(text)};
        hxza::fixes::applyPatchLines(lines, name, writer());
    }

    // The log lines written since the last call.
    std::vector<std::string> newLogLines() {
        const std::string content = readFile(hxza::log::fileName);
        const std::string fresh = content.substr(std::min(consumed, content.size()));
        consumed = content.size();
        return splitLines(fresh);
    }

    std::vector<Write> takeWrites() { return std::exchange(writes, {}); }

    std::vector<Write> writes;
    std::size_t consumed = 0;
};

struct LineRow {
    std::string_view line;
    std::string_view message;
    std::uint64_t offset = 0; // where the bytes go, for lines that apply
    ByteVector bytes{};
};

TEST_F(PatchLines, EachLineIsCheckedAndLoggedOnItsOwn) {
    const LineRow rows[] = {
        // an offset, "=", values
        {"1090", badFormat},
        {"patch me", badFormat},
        // the offset text is one hexadecimal number, consumed whole
        {"=90", badOffset},
        {"12 =90", badOffset},
        {"zz=90", badOffset},
        {"0x=90", badOffset},
        {"10h=90", badOffset},
        // the offset, and every byte after it, stays inside the patchable image
        {"0x1029000=90", outOfBounds},
        {"0x1029000=", outOfBounds}, // the offset is checked before the values
        {"-1=90", outOfBounds},
        {"FFFFFFFFFFFFFFFFF=90", outOfBounds},
        {"0x1028FFF=90 91", outOfBounds},
        {"0x1028FF0=00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10", outOfBounds},
        // values are two-digit tokens; nothing may follow them, not even a comment
        {"10=", badTokenSize},
        {"10=90 ", badTokenSize},
        {"10=9090", badTokenSize},
        {"10=9", badTokenSize},
        {"10=90 ; nop", badTokenSize},
        {"10=9G", badToken},
        {"10==9", badToken},
        // a line that passes every check is written at its offset, however the offset is spelt
        {"0x10=90", applied, 0x10, {0x90}},
        {"10=90", applied, 0x10, {0x90}},
        {"  0X10=90 91", applied, 0x10, {0x90, 0x91}},
        {"+10=\t90\t91", applied, 0x10, {0x90, 0x91}},
        {"0=C3", applied, 0x0, {0xC3}},
        {"0x1028FFF=C3", applied, 0x1028FFF, {0xC3}},
        {"0x1028FFE=90 91", applied, 0x1028FFE, {0x90, 0x91}},
        // 15 digits after the prefix at most are read by hand, longer ones by strtoll: the same
        {"000000000000010=90", applied, 0x10, {0x90}},
        {"0x0000000000000010=90", applied, 0x10, {0x90}},
        {"100000000000000=90", outOfBounds},
        {"0x1028fFf=C3", applied, 0x1028FFF, {0xC3}},
        {"0x-10=90", badOffset},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        apply(row.line, "row.txt");
        const bool ok = row.message == applied;
        EXPECT_EQ(newLogLines(), std::vector{logLine(ok ? debug : error, "row.txt:1", row.message)});
        const std::vector<Write> expected = ok ? std::vector{Write{row.offset, row.bytes}} : std::vector<Write>{};
        EXPECT_EQ(takeWrites(), expected);
    }
}

TEST_F(PatchLines, LineNumbersCountCommentsAndEmptyLines) {
    apply("; header\n"
          "\n"
          "10=90\n"
          "not a patch\n"
          ";20=91\n"
          "0x1029000=90\n"
          "20=91",
          "mod.txt");
    EXPECT_EQ(newLogLines(), (std::vector{
                                 logLine(debug, "mod.txt:3", applied),
                                 logLine(error, "mod.txt:4", badFormat),
                                 logLine(error, "mod.txt:6", outOfBounds),
                                 logLine(debug, "mod.txt:7", applied),
                             }));
    EXPECT_EQ(takeWrites(), (std::vector{Write{0x10, {0x90}}, Write{0x20, {0x91}}}));
}

// A patch file is text: a Ctrl-Z ends it, as in the Windows C runtime's text mode. What comes
// before it on its line still counts; the line's carriage return, as at any end of file, too.
TEST_F(PatchLines, CtrlZEndsTheFile) {
    struct Row {
        std::string_view text;
        std::vector<std::string> log;
        std::vector<Write> writes;
    };
    const Row rows[] = {
        {"10=90\x1A\n20=91\n", {logLine(debug, "z.txt:1", applied)}, {{0x10, {0x90}}}},
        {"10=90\n\x1A" "20=91\n30=92\n", {logLine(debug, "z.txt:1", applied)}, {{0x10, {0x90}}}},
        {"10=90 9\x1A" "1\n", {logLine(error, "z.txt:1", badTokenSize)}, {}},
        {"10=90\r\x1A", {logLine(error, "z.txt:1", badTokenSize)}, {}},
        {"\x1A" "10=90\n", {}, {}},
        {"; comment\x1A\n10=90\n", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(std::string(row.text)));
        apply(row.text, "z.txt");
        EXPECT_EQ(newLogLines(), row.log);
        EXPECT_EQ(takeWrites(), row.writes);
    }
}

// Files as editors save them: Notepad puts a UTF-8 byte-order mark first, or writes UTF-16
// ("Unicode"), with or without a mark.
TEST_F(PatchLines, TextEncodingsAsEditorsSaveThem) {
    using namespace std::string_view_literals;
    struct Row {
        const char* name;
        std::string_view text;
        std::vector<std::string> log;
        std::vector<Write> writes;
    };
    const Row rows[] = {
        {"UTF-8 mark before line 1", "\xEF\xBB\xBF" "10=90\n20=91\n",
         {logLine(debug, "e.txt:1", applied), logLine(debug, "e.txt:2", applied)}, {{0x10, {0x90}}, {0x20, {0x91}}}},
        {"UTF-8 mark before a comment", "\xEF\xBB\xBF; notes\n10=90\n", {logLine(debug, "e.txt:2", applied)},
         {{0x10, {0x90}}}},
        {"UTF-8 mark, then a bad offset", "\xEF\xBB\xBF" "0x1029000=90\n", {logLine(error, "e.txt:1", outOfBounds)}, {}},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", {}, {}},
        // only at the start: elsewhere the mark is bytes of the line
        {"UTF-8 mark on line 2", "10=90\n\xEF\xBB\xBF" "20=91\n",
         {logLine(debug, "e.txt:1", applied), logLine(error, "e.txt:2", badOffset)}, {{0x10, {0x90}}}},
        {"half a mark", "\xEF\xBB" "10=90\n", {logLine(error, "e.txt:1", badOffset)}, {}},
        // UTF-16: one line for the whole file, nothing written
        {"UTF-16 LE with mark", "\xFF\xFE" "1\0" "0\0=\0" "9\0" "0\0\n\0"sv, {logLine(error, "e.txt:1", utf16LittleEndian)}, {}},
        {"UTF-16 LE without mark", "1\0" "0\0=\0" "9\0" "0\0\n\0"sv, {logLine(error, "e.txt:1", utf16LittleEndian)}, {}},
        {"UTF-16 BE with mark", "\xFE\xFF\0" "1\0" "0\0=\0" "9\0" "0"sv, {logLine(error, "e.txt:1", utf16BigEndian)}, {}},
        {"UTF-16 BE without mark", "\0" "1\0" "0\0=\0" "9\0" "0"sv, {logLine(error, "e.txt:1", utf16BigEndian)}, {}},
        // one byte: too short to tell, read as it is
        {"one byte", "x", {logLine(error, "e.txt:1", badFormat)}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        apply(row.text, "e.txt");
        EXPECT_EQ(newLogLines(), row.log);
        EXPECT_EQ(takeWrites(), row.writes);
    }
}

// Messages name the file as the caller gives it: the loader gives its name in the host's code
// page, here the bytes of "€š.txt" in code page 1252.
TEST_F(PatchLines, FileWithCrlfLinesIsNamedAsTheCallerSays) {
    std::filesystem::create_directory("patches");
    writeFile("patches/crlf.txt", "; crlf\r\n10=90 91\r\n\r\n20=92\r\nbad\r\n");
    hxza::fixes::applyPatchFile(std::filesystem::path("patches") / "crlf.txt", "\x80\x9A.txt", writer());
    EXPECT_EQ(newLogLines(), (std::vector{
                                 logLine(debug, "\x80\x9A.txt:2", applied),
                                 logLine(debug, "\x80\x9A.txt:4", applied),
                                 logLine(error, "\x80\x9A.txt:5", badFormat),
                                 std::string("[    info] Patch file \x80\x9A.txt: 2 lines applied, 1 skipped"),
                             }));
    EXPECT_EQ(takeWrites(), (std::vector{Write{0x10, {0x90, 0x91}}, Write{0x20, {0x92}}}));
}

// After its lines, a file's outcome at info: lines written and lines refused; comments and empty
// lines are neither.
TEST_F(PatchLines, EachFileEndsWithWhatBecameOfItsLines) {
    struct Row {
        std::string_view text;
        std::size_t applied;
        std::size_t skipped;
    };
    const Row rows[] = {
        {"", 0, 0},
        {"; only a comment\n\n", 0, 0},
        {"10=90\n20=91 92\n", 2, 0},
        {"10=90\nbad\n20=9G\n; note\n30=93\n", 2, 2},
        {"10=90 ; trailing comment\n", 0, 1},
    };
    std::filesystem::create_directory("patches");
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(std::string(row.text)));
        writeFile("patches/count.txt", row.text);
        const auto counts = hxza::fixes::applyPatchFile(std::filesystem::path("patches") / "count.txt", "count.txt",
                                                        writer());
        ASSERT_TRUE(counts.has_value());
        EXPECT_EQ(counts->applied, row.applied);
        EXPECT_EQ(counts->skipped, row.skipped);
        EXPECT_EQ(takeWrites().size(), row.applied);
        const std::vector<std::string> log = newLogLines();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "[    info] Patch file count.txt: " + std::to_string(row.applied) + " lines applied, " +
                                  std::to_string(row.skipped) + " skipped");
    }
}

// A file that cannot be opened writes nothing, and says so: a player whose patch is not applied
// finds out why.
TEST_F(PatchLines, FileThatCannotBeOpenedHasNoLinesAndIsAnError) {
    EXPECT_FALSE(hxza::fixes::applyPatchFile("missing.txt", "missing.txt", writer()).has_value());
    EXPECT_TRUE(takeWrites().empty());
    EXPECT_EQ(newLogLines(), std::vector<std::string>{"[   error] Patch file missing.txt cannot be opened, skipped"});
}

} // namespace
