// The SDK's payload writer and reader (Payload.h): the bytes each value becomes, that they read
// back as the same value, and that a reader never reads past the end of what it was given.

#include <HXZAModLoader/Payload.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using hxza::ByteReader;
using hxza::ByteWriter;
using hxza::PayloadError;

enum class Colour : std::uint8_t { Red = 2 };
enum class Wide : std::int64_t { Far = -3 };

// One value: how it is written, the bytes it becomes, and whether a reader gives it back.
struct ValueRow {
    const char* what;
    std::function<void(ByteWriter&)> write;
    ByteVector bytes;
    std::function<bool(ByteReader&)> readsBack;
};

template <class T>
ValueRow row(const char* what, T value, ByteVector bytes) {
    return {what, [value](ByteWriter& out) { out.write(value); }, std::move(bytes),
            [value](ByteReader& in) { return in.read<T>() == value; }};
}

TEST(Payload, EachValueHasOneLittleEndianFormAndReadsBack) {
    const ValueRow rows[] = {
        // integers in their own width
        row<std::uint8_t>("uint8", 0xAB, {0xAB}),
        row<std::int8_t>("int8", -1, {0xFF}),
        row<std::int16_t>("int16", -2, {0xFE, 0xFF}),
        row<std::uint16_t>("uint16", 0x1234, {0x34, 0x12}),
        row<std::int32_t>("int32", std::numeric_limits<std::int32_t>::min(), {0x00, 0x00, 0x00, 0x80}),
        row<std::uint32_t>("uint32", 0x12345678, {0x78, 0x56, 0x34, 0x12}),
        row<std::int64_t>("int64", -1, ByteVector(8, 0xFF)),
        row<std::uint64_t>("uint64", 0x0102030405060708, {8, 7, 6, 5, 4, 3, 2, 1}),
        row<char>("char", 'A', {0x41}),
        // bools and enums
        row("true", true, {1}),
        row("false", false, {0}),
        row("enum of uint8", Colour::Red, {2}),
        row("enum of int64", Wide::Far, {0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        // IEEE bits
        row("float", 1.5f, {0x00, 0x00, 0xC0, 0x3F}),
        row("negative zero", -0.0f, {0x00, 0x00, 0x00, 0x80}),
        row("double", 0.1, {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}),
        row("infinity", std::numeric_limits<double>::infinity(), {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}),
        // text: its length, then its bytes
        row<std::string>("text", "ab", {2, 0, 0, 0, 'a', 'b'}),
        row<std::string>("empty text", "", {0, 0, 0, 0}),
        row<std::string>("text with a NUL", std::string("a\0b", 3), {3, 0, 0, 0, 'a', 0, 'b'}),
        row<std::string_view>("a view", "xyz", {3, 0, 0, 0, 'x', 'y', 'z'}),
        {"a literal", [](ByteWriter& out) { out.write("hi"); }, {2, 0, 0, 0, 'h', 'i'},
         [](ByteReader& in) { return in.read<std::string>() == "hi"; }},
        {"a null pointer as empty text", [](ByteWriter& out) { out.write(static_cast<const char*>(nullptr)); },
         {0, 0, 0, 0}, [](ByteReader& in) { return in.read<std::string>().empty(); }},
        // a NaN reads back with its bits, though it equals nothing
        {"NaN", [](ByteWriter& out) { out.write(std::numeric_limits<float>::quiet_NaN()); }, {0x00, 0x00, 0xC0, 0x7F},
         [](ByteReader& in) { return std::isnan(in.read<float>()); }},
        // raw bytes and nested parts
        {"raw bytes", [](ByteWriter& out) { out.writeBytes(ByteVector{5, 6, 7}); }, {5, 6, 7},
         [](ByteReader& in) { return in.readBytes(3).size() == 3; }},
        {"a nested part", [](ByteWriter& out) { out.nested([](ByteWriter& part) { part.write(std::uint16_t{7}); }); },
         {2, 0, 0, 0, 7, 0}, [](ByteReader& in) { return in.nested().read<std::uint16_t>() == 7; }},
        {"an empty nested part", [](ByteWriter& out) { out.nested([](ByteWriter&) {}); }, {0, 0, 0, 0},
         [](ByteReader& in) { return in.nested().atEnd(); }},
    };
    for (const ValueRow& r : rows) {
        ByteWriter out;
        r.write(out);
        EXPECT_EQ(out.bytes(), r.bytes) << r.what;
        ByteReader in(r.bytes);
        EXPECT_TRUE(r.readsBack(in)) << r.what;
        EXPECT_TRUE(in.atEnd()) << r.what << ": " << in.remaining() << " bytes left";
    }
}

// A bool reads as true for any byte but 0, as C++ converts a number.
TEST(Payload, AnyByteButZeroReadsAsTrue) {
    const ByteVector bytes = {0, 1, 2, 0xFF};
    ByteReader in(bytes);
    EXPECT_FALSE(in.read<bool>());
    EXPECT_TRUE(in.read<bool>());
    EXPECT_TRUE(in.read<bool>());
    EXPECT_TRUE(in.read<bool>());
}

// A payload cut short, or lying about a length, gives an error that says what was read where,
// never a read past its end; the reader stays where the failed read began.
struct ShortRow {
    const char* what;
    ByteVector bytes;
    std::function<void(ByteReader&)> read;
    const char* error;
    std::size_t offsetAfter;
};

TEST(Payload, ReadingPastTheEndThrowsAndReadsNothing) {
    const ShortRow rows[] = {
        {"an integer", {1, 2, 3}, [](ByteReader& in) { in.read<std::uint32_t>(); },
         "payload too short: a 4-byte value at byte 0 of 3", 0},
        {"an integer after another", {1, 2, 3}, [](ByteReader& in) {
             in.read<std::uint16_t>();
             in.read<std::uint16_t>();
         },
         "payload too short: a 2-byte value at byte 2 of 3", 2},
        {"a double in nothing", {}, [](ByteReader& in) { in.read<double>(); },
         "payload too short: a 8-byte value at byte 0 of 0", 0},
        {"a text longer than what is left", {5, 0, 0, 0, 'a', 'b'}, [](ByteReader& in) { in.read<std::string>(); },
         "payload too short: a 5-byte text at byte 4 of 6", 4},
        {"a text of 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, [](ByteReader& in) { in.read<std::string_view>(); },
         "payload too short: a 4294967295-byte text at byte 4 of 5", 4},
        {"a text without its length", {1, 0}, [](ByteReader& in) { in.read<std::string>(); },
         "payload too short: a 4-byte value at byte 0 of 2", 0},
        {"a nested part", {9, 0, 0, 0, 1, 2}, [](ByteReader& in) { in.nested(); },
         "payload too short: a 9-byte nested part at byte 4 of 6", 4},
        {"past a nested part's own end", {1, 0, 0, 0, 7, 8, 9}, [](ByteReader& in) { in.nested().read<std::uint16_t>(); },
         "payload too short: a 2-byte value at byte 0 of 1", 5},
        {"raw bytes", {1, 2}, [](ByteReader& in) { in.readBytes(3); }, "payload too short: a 3-byte run of bytes at byte 0 of 2",
         0},
    };
    for (const ShortRow& r : rows) {
        ByteReader in(r.bytes);
        try {
            r.read(in);
            ADD_FAILURE() << r.what << ": read past the end without an error";
        } catch (const PayloadError& error) {
            EXPECT_STREQ(error.what(), r.error) << r.what;
        }
        EXPECT_EQ(in.offset(), r.offsetAfter) << r.what;
    }
}

// A nested part read in part still leaves the reader after the whole part: a later version can
// add fields at a part's end, and an earlier reader reads on past them.
TEST(Payload, AReaderGoesOnAfterANestedPartItReadInPart) {
    ByteWriter out;
    out.write(std::uint32_t{2});
    for (const char* name : {"first", "second"}) {
        out.nested([&](ByteWriter& entry) {
            entry.write(std::int32_t{-7}).write(name).write(2.5f); // version 2's entry: a float more
        });
    }
    out.write(true);

    ByteReader in(out.bytes());
    std::string names;
    for (auto count = in.read<std::uint32_t>(); count > 0; --count) {
        ByteReader entry = in.nested(); // version 1's reader: a number and a name
        EXPECT_EQ(entry.read<std::int32_t>(), -7);
        names += entry.read<std::string>() + ";";
        EXPECT_EQ(entry.remaining(), 4u);
    }
    EXPECT_EQ(names, "first;second;");
    EXPECT_TRUE(in.read<bool>());
    EXPECT_TRUE(in.atEnd());
}

// A nested part whose writing throws is taken out again: the writer holds what it held before.
TEST(Payload, ANestedPartThatFailsLeavesNothingBehind) {
    ByteWriter out;
    out.write(std::uint8_t{1});
    EXPECT_THROW(out.nested([](ByteWriter& part) {
        part.write(std::uint64_t{9});
        throw std::runtime_error("no more");
    }),
                 std::runtime_error);
    EXPECT_EQ(out.bytes(), ByteVector{1});
    EXPECT_EQ(out.take(), ByteVector{1});
    EXPECT_TRUE(out.bytes().empty()) << "take() leaves the writer empty";
}

} // namespace
