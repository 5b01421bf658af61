// The host's iteration primitive, called the way the loader's sq_next calls it: one step at a
// time, with the iterator position in a stack slot, 0 for the unused argument and 666 as the exit
// position.

#include "SquirrelVmTest.h"

#include <utility>
#include <vector>

namespace refhost::sq::test {
namespace {

// Drives refhost_sq_foreach one step at a time. The container sits in stack slot 1 and the
// iterator position in the top slot. Each call writes the next key and value into caller-owned
// HSQOBJECT handles, and it sets jump to exitPosition when the walk is over. The fixture's walk
// helper loops until that exit, checks that the position advances by one on each step, and drops
// the counted key and value copies afterwards. The tests cover table insertion order, the counts
// of the written key and value, arrays keyed by index, empty tables, and refusal of integers,
// generators and null.
constexpr int exitPosition = 666;

class SquirrelVmIterationTest : public SquirrelVmTest {
protected:
    // Walks the container at stack index 1 to its end with a null iterator pushed on top, and
    // returns the (key, value) pairs it produced. The key and value objects are counted copies,
    // dropped afterwards as the loader drops them.
    std::vector<std::pair<ScriptValue, ScriptValue>> walk() {
        std::vector<std::pair<ScriptValue, ScriptValue>> pairs;
        refhost_sq_pushnull(v);
        HSQOBJECT key{OT_NULL, 0, 0};
        HSQOBJECT value{OT_NULL, 0, 0};
        // The 100-step limit ends the loop if the exit position never comes, so a broken iterator
        // fails the test instead of hanging.
        for (int step = 0; step < 100; ++step) {
            // -1 is not the exit position, so a call that leaves jump unwritten keeps the loop
            // going instead of ending it early.
            int jump = -1;
            // The same key and value handles receive each step's pair. The null pushed above
            // becomes 1 after the first pair, 2 after the second, and so on.
            const bool ok = refhost_sq_foreach(v, &stackSlot(v, 1), &key, &value, &stackSlot(v, -1),
                                               0, exitPosition, &jump);
            EXPECT_TRUE(ok);
            if (!ok || jump == exitPosition) {
                break;
            }
            EXPECT_EQ(valueOf(stackSlot(v, -1)), integerValue(step + 1)) << "the iterator advances";
            pairs.emplace_back(valueOf(key), valueOf(value));
        }
        // The final exit step leaves key and value as the last pair wrote them, so one drop each
        // here balances the count foreach added.
        dropCounted(key);
        dropCounted(value);
        refhost_sq_poptop(v);
        return pairs;
    }

    // Only counted types are touched, so the null handles left by an empty walk are skipped. The
    // value goes through its release entry when its count reaches zero.
    static void dropCounted(const HSQOBJECT& o) {
        if ((o.type & SQOBJECT_REF_COUNTED) != 0) {
            auto* value = reinterpret_cast<RefCounted*>(static_cast<std::uintptr_t>(o.value));
            if (--value->refCount == 0) {
                value->vtable[releaseEntry](value);
            }
        }
    }
};

TEST_F(SquirrelVmIterationTest, WalksATableInInsertionOrderToItsEnd) {
    refhost_sq_newtable(v);
    // Keys are inserted out of alphabetical order so the walk shows insertion order, not sorted
    // order. The integer key 9 is added afterwards to show mixed key types.
    const std::pair<const char*, SQInteger> slots[] = {{"b", 2}, {"a", 1}, {"c", 3}};
    for (const auto& [key, value] : slots) {
        refhost_sq_pushstring(v, key, -1);
        refhost_sq_pushinteger(v, value);
        refhost_sq_newslot(v, 1, SQFalse);
    }
    refhost_sq_pushinteger(v, 9);
    refhost_sq_pushstring(v, "nine", -1);
    refhost_sq_newslot(v, 1, SQFalse);

    const auto pairs = walk();
    const std::vector<std::pair<ScriptValue, ScriptValue>> expected = {
        {stringValue("b"), integerValue(2)},
        {stringValue("a"), integerValue(1)},
        {stringValue("c"), integerValue(3)},
        {integerValue(9), stringValue("nine")},
    };
    EXPECT_EQ(pairs, expected);
    // walk pops its own iterator, leaving only the table.
    EXPECT_EQ(refhost_sq_gettop(v), 1);
    refhost_sq_poptop(v);
}

TEST_F(SquirrelVmIterationTest, CountsTheKeyAndValueItWrites) {
    refhost_sq_newtable(v);
    refhost_sq_pushstring(v, "key", -1);
    refhost_sq_newtable(v);
    refhost_sq_newslot(v, 1, SQFalse);
    // Copies the stored value's handle without counting it, so the counts below are the table's 1
    // plus whatever foreach adds.
    const Object slotValue = *tableSlot(stackSlot(v, 1), "key");
    ASSERT_EQ(refCount(slotValue), 1u);

    refhost_sq_pushnull(v);
    HSQOBJECT key{OT_NULL, 0, 0};
    HSQOBJECT value{OT_NULL, 0, 0};
    // Starting at the exit position proves that foreach changes jump when it yields a pair.
    int jump = exitPosition;
    ASSERT_TRUE(refhost_sq_foreach(v, &stackSlot(v, 1), &key, &value, &stackSlot(v, -1), 0,
                                   exitPosition, &jump));
    EXPECT_NE(jump, exitPosition);
    EXPECT_EQ(value.value, slotValue.value);
    EXPECT_EQ(refCount(value), 2u) << "the value object counts its copy";
    // The key string is counted twice as well: once by the table and once by the written copy.
    EXPECT_EQ(refCount(key), 2u);

    // The next step ends the walk and leaves the objects as they were.
    ASSERT_TRUE(refhost_sq_foreach(v, &stackSlot(v, 1), &key, &value, &stackSlot(v, -1), 0,
                                   exitPosition, &jump));
    EXPECT_EQ(jump, exitPosition);
    EXPECT_EQ(refCount(value), 2u);
    dropCounted(key);
    dropCounted(value);
    // One drop per copy brings the slot value back to the table's single reference.
    EXPECT_EQ(refCount(slotValue), 1u);
    refhost_sq_pop(v, 2);
}

TEST_F(SquirrelVmIterationTest, WalksArraysByIndex) {
    pushNewArray(v);
    // Array keys are the indices 0 and 1, not the stored values.
    for (SQInteger value : {10, 20}) {
        refhost_sq_pushinteger(v, value);
        ASSERT_EQ(refhost_sq_arrayappend(v, 1), SQ_OK);
    }
    const auto pairs = walk();
    const std::vector<std::pair<ScriptValue, ScriptValue>> expected = {
        {integerValue(0), integerValue(10)},
        {integerValue(1), integerValue(20)},
    };
    EXPECT_EQ(pairs, expected);
    refhost_sq_poptop(v);
}

TEST_F(SquirrelVmIterationTest, EmptyTableEndsAtOnce) {
    refhost_sq_newtable(v);
    // walk sees the exit on its first call and returns no pairs, and it still pops its iterator.
    EXPECT_TRUE(walk().empty());
    refhost_sq_poptop(v);
}

TEST_F(SquirrelVmIterationTest, RefusesValuesItCannotIterate) {
    // The lambdas capture nothing, so each one converts to the plain function pointer the table
    // holds.
    const std::pair<const char*, void (*)(VM*)> containers[] = {
        {"integer", [](VM* vm) { refhost_sq_pushinteger(vm, 3); }},
        {"generator", [](VM* vm) { pushGenerator(vm); }},
        {"null", [](VM* vm) { refhost_sq_pushnull(vm); }},
    };
    for (const auto& [what, pushContainer] : containers) {
        pushContainer(v);
        refhost_sq_pushnull(v);
        HSQOBJECT key{OT_NULL, 0, 0};
        HSQOBJECT value{OT_NULL, 0, 0};
        // A refused container must leave key unwritten and set an error text, as the checks below
        // require.
        int jump = 1;
        EXPECT_FALSE(refhost_sq_foreach(v, &stackSlot(v, 1), &key, &value, &stackSlot(v, -1), 0,
                                        exitPosition, &jump))
            << what;
        EXPECT_EQ(key.type, OT_NULL) << what;
        EXPECT_NE(lastErrorText(v), "") << what;
        refhost_sq_pop(v, 2);
    }
}

} // namespace
} // namespace refhost::sq::test
