// Reading values back: the getters the loader's argument readers use, and their conversions.

#include "SquirrelVmTest.h"

#include <cstdio>

namespace refhost::sq::test {
namespace {

// Checks how values pushed on the VM stack are read back. tostring pushes a string form beside the
// original. getinteger and getfloat convert between the two number types and refuse other types.
// getstring and getbool accept only their own type, tobool applies the script's truth rules, and
// userdata and user pointers hand back the pointers they wrap. Most tests run a table of cases
// through one loop that pushes a value, calls the getter at index -1, compares both the result and
// the output target, then pops so each case starts again from an empty stack.
struct ToStringCase {
    ScriptValue value;
    const char* expected;
};

TEST_F(SquirrelVmTest, ToStringPushesTheStringFormOfScalars) {
    // Each case begins on an empty stack, so after tostring the value is at 1 and its string at 2.
    // -9000000000 checks that an integer wider than 32 bits prints whole, and 3.0f checks that a
    // float with no fraction prints as "3" with no decimal point.
    const ToStringCase cases[] = {
        {integerValue(42), "42"},
        {integerValue(-9000000000), "-9000000000"},
        {floatValue(1.5f), "1.5"},
        {floatValue(0.1f), "0.1"},
        {floatValue(3.0f), "3"},
        {floatValue(-2.25f), "-2.25"},
        {boolValue(true), "true"},
        {boolValue(false), "false"},
        {nullValue(), "null"},
        {stringValue("as it is, 100%"), "as it is, 100%"},
        {stringValue(""), ""},
    };
    for (const ToStringCase& c : cases) {
        pushValue(v, c.value);
        ASSERT_EQ(refhost_sq_tostring(v, -1), SQ_OK) << c.value;
        ASSERT_EQ(refhost_sq_gettop(v), 2) << c.value << ": the value stays, its string is pushed";
        const SQChar* text = nullptr;
        ASSERT_EQ(refhost_sq_getstring(v, -1, &text), SQ_OK);
        EXPECT_STREQ(text, c.expected) << c.value;
        // Pops both the value and its string, so the next case again starts at top 0.
        refhost_sq_pop(v, 2);
    }
}

TEST_F(SquirrelVmTest, ToStringNamesOtherValuesByTypeAndAddress) {
    refhost_sq_newtable(v);
    refhost_sq_newuserdata(v, 8);
    // Each tostring pushes a new string, so the table's text lands at index 3 and the userdata's
    // at 4.
    ASSERT_EQ(refhost_sq_tostring(v, 1), SQ_OK);
    ASSERT_EQ(refhost_sq_tostring(v, 2), SQ_OK);
    char expected[64];
    // The expected text is built from the slot's raw value field as 16 upper-case hex digits, so
    // it matches whatever address the value received.
    std::snprintf(expected, sizeof expected, "(table : 0x%016llX)",
                  static_cast<unsigned long long>(stackSlot(v, 1).value));
    EXPECT_EQ(stringAt(3), expected);
    std::snprintf(expected, sizeof expected, "(userdata : 0x%016llX)",
                  static_cast<unsigned long long>(stackSlot(v, 2).value));
    EXPECT_EQ(stringAt(4), expected);
    refhost_sq_settop(v, 0);
}

struct IntegerCase {
    ScriptValue value;
    SQRESULT result;
    SQInteger expected; // what the target holds afterwards; it starts as 99
};

TEST_F(SquirrelVmTest, GetIntegerReadsNumbersAndRefusesEverythingElse) {
    // Floats are truncated toward zero, so -2.5 gives -2 and 7.9 gives 7, not 8. A numeric string,
    // null or a bool is refused, and the 99 still in target shows that a refused read writes
    // nothing.
    const IntegerCase cases[] = {
        {integerValue(5), SQ_OK, 5},
        {integerValue(-1), SQ_OK, -1},
        {floatValue(-2.5f), SQ_OK, -2}, // truncated toward zero
        {floatValue(7.9f), SQ_OK, 7},
        {stringValue("5"), SQ_ERROR, 99},
        {nullValue(), SQ_ERROR, 99},
        {boolValue(true), SQ_ERROR, 99},
    };
    for (const IntegerCase& c : cases) {
        pushValue(v, c.value);
        SQInteger target = 99;
        EXPECT_EQ(refhost_sq_getinteger(v, -1, &target), c.result) << c.value;
        EXPECT_EQ(target, c.expected) << c.value;
        refhost_sq_poptop(v);
    }
}

struct FloatCase {
    ScriptValue value;
    SQRESULT result;
    SQFloat expected; // the target starts as 99
};

TEST_F(SquirrelVmTest, GetFloatReadsNumbersAndRefusesEverythingElse) {
    // -16777217 cannot be held exactly in a float, so the expected value is the -16777216.0f it
    // rounds to, and the comparison is exact.
    const FloatCase cases[] = {
        {floatValue(1.5f), SQ_OK, 1.5f},
        {integerValue(3), SQ_OK, 3.0f},
        {integerValue(-16777217), SQ_OK, -16777216.0f},
        {stringValue("1.5"), SQ_ERROR, 99.0f},
        {nullValue(), SQ_ERROR, 99.0f},
    };
    for (const FloatCase& c : cases) {
        pushValue(v, c.value);
        SQFloat target = 99.0f;
        EXPECT_EQ(refhost_sq_getfloat(v, -1, &target), c.result) << c.value;
        EXPECT_EQ(target, c.expected) << c.value;
        refhost_sq_poptop(v);
    }
}

TEST_F(SquirrelVmTest, GetStringAndGetBoolReadOnlyTheirOwnType) {
    refhost_sq_pushinteger(v, 1);
    const SQChar* text = "untouched";
    EXPECT_EQ(refhost_sq_getstring(v, -1, &text), SQ_ERROR);
    EXPECT_STREQ(text, "untouched");
    // Only the word "string" is required in the error text, not its full wording.
    EXPECT_NE(lastErrorText(v).find("string"), std::string::npos) << lastErrorText(v);
    // 5 is neither SQTrue nor SQFalse, so it shows whether the failed getbool wrote anything.
    SQBool b = 5;
    EXPECT_EQ(refhost_sq_getbool(v, -1, &b), SQ_ERROR);
    EXPECT_EQ(b, 5u);
    refhost_sq_pushbool(v, SQTrue);
    EXPECT_EQ(refhost_sq_getbool(v, -1, &b), SQ_OK);
    EXPECT_EQ(b, 1u);
    // Pops the integer and the bool.
    refhost_sq_pop(v, 2);
}

struct ToBoolCase {
    ScriptValue value;
    SQBool expected;
};

TEST_F(SquirrelVmTest, ToBoolFollowsTheScriptTruthRules) {
    // Among these cases an empty string counts as true, while null, zero integers, zero floats and
    // false come out false.
    const ToBoolCase cases[] = {
        {nullValue(), SQFalse},        {integerValue(0), SQFalse}, {integerValue(-3), SQTrue},
        {floatValue(0.0f), SQFalse},   {floatValue(0.5f), SQTrue}, {boolValue(false), SQFalse},
        {boolValue(true), SQTrue},     {stringValue(""), SQTrue},
    };
    for (const ToBoolCase& c : cases) {
        pushValue(v, c.value);
        // 7 is not a valid SQBool, so a tobool that wrote nothing would fail the comparison.
        SQBool b = 7;
        refhost_sq_tobool(v, -1, &b);
        EXPECT_EQ(b, c.expected) << c.value;
        refhost_sq_poptop(v);
    }
}

TEST_F(SquirrelVmTest, UserDataAndUserPointersHandBackTheirPointers) {
    auto* block = static_cast<unsigned char*>(refhost_sq_newuserdata(v, 24));
    ASSERT_NE(block, nullptr);
    // An 8-byte alignment lets a caller store a pointer at the block's start.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u) << "room for a pointer, aligned";
    std::memset(block, 0xAB, 24); // the whole block is the caller's
    EXPECT_EQ(refhost_sq_getsize(v, -1), 24);

    SQUserPointer read = nullptr;
    // tag starts out non-null, so the check below proves that getuserdata cleared it.
    SQUserPointer tag = &read;
    ASSERT_EQ(refhost_sq_getuserdata(v, -1, &read, &tag), SQ_OK);
    EXPECT_EQ(read, block);
    EXPECT_EQ(tag, nullptr) << "no type tag was set";
    // A null tag pointer is accepted, and the tag is then not written.
    ASSERT_EQ(refhost_sq_getuserdata(v, -1, &read, nullptr), SQ_OK);

    int target = 0;
    pushUserPointer(v, &target);
    ASSERT_EQ(refhost_sq_getuserpointer(v, -1, &read), SQ_OK);
    EXPECT_EQ(read, &target);
    // A user pointer is not userdata, so getuserdata refuses it even though getuserpointer
    // accepted it.
    EXPECT_EQ(refhost_sq_getuserdata(v, -1, &read, nullptr), SQ_ERROR);
    refhost_sq_pop(v, 2);
}

} // namespace
} // namespace refhost::sq::test
