// The value stack: where the VM keeps it in its record, how stack indices name slots, and the
// push/pop bookkeeping the loader relies on.

#include "SquirrelVmTest.h"

#include <cstdarg>
#include <cstdio>

namespace refhost::sq::test {
namespace {

// The loader finds the stack, top, base and shared state at fixed offsets of the VM record and
// reads slots as 16-byte objects; the model must keep them exactly there.
TEST_F(SquirrelVmTest, RecordsHoldTheStackWhereTheHostLayoutPutsThem) {
    refhost_sq_pushinteger(v, 11);
    refhost_sq_pushstring(v, "text", -1);

    const auto* stack = fieldAt<const unsigned char*>(v, 0x30);
    const auto top = fieldAt<std::int64_t>(v, 0x60);
    ASSERT_EQ(top, 2);
    EXPECT_EQ(fieldAt<std::int64_t>(v, 0x68), 0);
    EXPECT_EQ(fieldAt<std::uint32_t>(stack, 0x00), 0x05000002u);
    EXPECT_EQ(fieldAt<std::int64_t>(stack, 0x08), 11);

    const unsigned char* second = stack + 0x10;
    EXPECT_EQ(fieldAt<std::uint32_t>(second, 0x00), 0x08000010u);
    const auto* string = fieldAt<const char*>(second, 0x08);
    EXPECT_STREQ(string + 0x38, "text");
    EXPECT_EQ(fieldAt<std::uint64_t>(string, 0x08), 1u) << "the stack slot holds the one reference";
}

std::string printed;

void recordPrint(HSQUIRRELVM, const SQChar* format, ...) {
    va_list args;
    va_start(args, format);
    char text[64];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    printed = text;
}

// The loader writes the print function and the notify flag into the shared state itself.
TEST_F(SquirrelVmTest, SharedStateFieldsAreWhereTheLoaderWritesThem) {
    auto* shared = fieldAt<unsigned char*>(v, 0x118);
    ASSERT_EQ(shared, reinterpret_cast<unsigned char*>(v->shared));
    EXPECT_EQ(refhost_sq_getprintfunc(v), nullptr) << "a new VM has no print function";

    SQPRINTFUNCTION print = recordPrint;
    std::memcpy(shared + 0x148, &print, sizeof print);
    shared[0x151] = 1;

    EXPECT_EQ(refhost_sq_getprintfunc(v), print);
    EXPECT_EQ(v->shared->notifyAllExceptions, 1);
    scriptPrint(v, "100% done");
    EXPECT_EQ(printed, "100% done") << "a script print hands the text over as one %s argument";
}

struct IndexCase {
    SQInteger index;
    SQInteger expectedValue;
};

// Three values 10, 20, 30: positive indices count from the base, negative ones from the top.
TEST_F(SquirrelVmTest, StackIndicesNameSlotsFromTheBaseAndFromTheTop) {
    const IndexCase cases[] = {{1, 10}, {2, 20}, {3, 30}, {-1, 30}, {-2, 20}, {-3, 10}};
    for (SQInteger value : {10, 20, 30}) {
        refhost_sq_pushinteger(v, value);
    }
    for (const IndexCase& c : cases) {
        SQInteger read = 0;
        ASSERT_EQ(refhost_sq_getinteger(v, c.index, &read), SQ_OK) << "index " << c.index;
        EXPECT_EQ(read, c.expectedValue) << "index " << c.index;
    }
}

TEST_F(SquirrelVmTest, PushesAndPopsKeepTheTopAndClearFreedSlots) {
    EXPECT_EQ(refhost_sq_gettop(v), 0);
    refhost_sq_pushnull(v);
    refhost_sq_pushbool(v, 7); // any non-zero value is true
    refhost_sq_pushfloat(v, 2.5f);
    refhost_sq_pushinteger(v, -4);
    refhost_sq_pushstring(v, "abcdef", 3);
    ASSERT_EQ(refhost_sq_gettop(v), 5);
    EXPECT_EQ(valueOf(stackSlot(v, 1)), nullValue());
    EXPECT_EQ(valueOf(stackSlot(v, 2)), boolValue(true));
    EXPECT_EQ(stackSlot(v, 2).value, 1u);
    EXPECT_EQ(valueOf(stackSlot(v, 3)), floatValue(2.5f));
    EXPECT_EQ(valueOf(stackSlot(v, 4)), integerValue(-4));
    EXPECT_EQ(valueOf(stackSlot(v, 5)), stringValue("abc")) << "a length cuts the string";

    refhost_sq_poptop(v);
    refhost_sq_pop(v, 2);
    EXPECT_EQ(refhost_sq_gettop(v), 2);
    // Slots above the top read as null, as the loader's pushes expect to find them.
    EXPECT_EQ(v->stack[2].type, OT_NULL);
    EXPECT_EQ(v->stack[4].type, OT_NULL);
}

TEST_F(SquirrelVmTest, SetTopGrowsWithNullsAndShrinksByPopping) {
    refhost_sq_pushinteger(v, 1);
    refhost_sq_settop(v, 3);
    ASSERT_EQ(refhost_sq_gettop(v), 3);
    EXPECT_EQ(refhost_sq_gettype(v, 2), OT_NULL);
    EXPECT_EQ(refhost_sq_gettype(v, 3), OT_NULL);
    refhost_sq_settop(v, 1);
    ASSERT_EQ(refhost_sq_gettop(v), 1);
    EXPECT_EQ(valueOf(stackSlot(v, 1)), integerValue(1));
}

TEST_F(SquirrelVmTest, RemovePushAndMoveCopyOrShiftValues) {
    for (SQInteger value : {1, 2, 3}) {
        refhost_sq_pushinteger(v, value);
    }
    refhost_sq_remove(v, -2); // removes 2; 3 moves down
    ASSERT_EQ(refhost_sq_gettop(v), 2);
    EXPECT_EQ(valueOf(stackSlot(v, 2)), integerValue(3));

    refhost_sq_push(v, 1);
    ASSERT_EQ(refhost_sq_gettop(v), 3);
    EXPECT_EQ(valueOf(stackSlot(v, -1)), integerValue(1));

    refhost_sq_pushstring(v, "shared", -1);
    VM* thread = refhost_sq_newthread(v, 16);
    refhost_sq_move(thread, v, -2); // the string below the thread object
    EXPECT_EQ(refhost_sq_gettop(thread), 1);
    EXPECT_EQ(stackSlot(thread, 1).value, stackSlot(v, -2).value) << "the same string, not a copy";
    EXPECT_EQ(refCount(stackSlot(v, -2)), 2u);
    refhost_sq_pop(v, 1); // the thread goes with its last reference, and its stack with it
    EXPECT_EQ(refCount(stackSlot(v, -1)), 1u);
}

TEST_F(SquirrelVmTest, AThreadSharesItsFriendsRootTableAndSharedState) {
    VM* thread = refhost_sq_newthread(v, 16);
    EXPECT_EQ(refhost_sq_gettype(v, -1), OT_THREAD);
    EXPECT_EQ(thread->shared, v->shared);
    refhost_sq_pushroottable(thread);
    refhost_sq_pushroottable(v);
    EXPECT_EQ(stackSlot(thread, -1).value, stackSlot(v, -1).value);
    refhost_sq_pop(v, 2);
}

TEST_F(SquirrelVmTest, RegistryTableIsOnePerSharedStateAndNotTheRootTable) {
    refhost_sq_pushregistrytable(v);
    refhost_sq_pushroottable(v);
    EXPECT_EQ(refhost_sq_gettype(v, -2), OT_TABLE);
    EXPECT_NE(stackSlot(v, -1).value, stackSlot(v, -2).value);
    refhost_sq_pop(v, 2);
}

} // namespace
} // namespace refhost::sq::test
