// Tables: creating slots, reading them with and without delegation, changing and deleting them.

#include "SquirrelVmTest.h"

#include <vector>

namespace refhost::sq::test {
namespace {

// Leaves a table with "name" = "Ann", 7 = 70 at stack index 1.
class SquirrelVmTableTest : public SquirrelVmTest {
protected:
    // Builds the fixture table on an empty stack: the first newslot names the table as 1, the
    // second as -3, which is the table again once key and value sit above it (top 3). Both entries
    // then exist for every test.
    void SetUp() override {
        SquirrelVmTest::SetUp();
        refhost_sq_newtable(v);
        refhost_sq_pushstring(v, "name", -1);
        refhost_sq_pushstring(v, "Ann", -1);
        ASSERT_EQ(refhost_sq_newslot(v, 1, SQFalse), SQ_OK);
        refhost_sq_pushinteger(v, 7);
        refhost_sq_pushinteger(v, 70);
        ASSERT_EQ(refhost_sq_newslot(v, -3, SQFalse), SQ_OK);
        ASSERT_EQ(refhost_sq_gettop(v), 1) << "sq_newslot pops the key and the value";
    }
};

// Each successful get pops the key and pushes the value, so the top goes from 1 to 2, then to 3
// after the second get.
TEST_F(SquirrelVmTableTest, GetReplacesTheKeyWithTheValue) {
    refhost_sq_pushstring(v, "name", -1);
    ASSERT_EQ(refhost_sq_get(v, 1), SQ_OK);
    EXPECT_EQ(refhost_sq_gettop(v), 2);
    EXPECT_EQ(stringAt(-1), "Ann");

    refhost_sq_pushinteger(v, 7);
    ASSERT_EQ(refhost_sq_get(v, 1), SQ_OK);
    EXPECT_EQ(valueOf(stackSlot(v, -1)), integerValue(70));
}

// Each case pushes a key the table lacks: a near-match string, the float 7.0 against the integer
// key 7, and the integer 8. Each get must fail and leave only the table.
TEST_F(SquirrelVmTableTest, KeysMatchByTypeAndValue) {
    struct MissingKey {
        const char* what;
        void (*push)(VM*);
    };
    const MissingKey cases[] = {
        {"another string", [](VM* vm) { refhost_sq_pushstring(vm, "nam", -1); }},
        {"the integer as a float", [](VM* vm) { refhost_sq_pushfloat(vm, 7.0f); }},
        {"another integer", [](VM* vm) { refhost_sq_pushinteger(vm, 8); }},
    };
    for (const MissingKey& c : cases) {
        c.push(v);
        EXPECT_EQ(refhost_sq_get(v, 1), SQ_ERROR) << c.what;
        EXPECT_EQ(refhost_sq_gettop(v), 1) << c.what << ": a failed get pops the key";
    }
    // A failed get leaves error text behind, and after three failures it must not be empty.
    EXPECT_NE(lastErrorText(v), "");
}

// The loader's VM hook creates a root table slot when sq_get fails, so the failing path must
// leave exactly the container behind.
TEST_F(SquirrelVmTableTest, MissingRootSlotLeavesTheRootTableForANewTable) {
    // Stack here: table (1), root table (2), "Debug" (3); -2 names the root table. After the
    // failed get the top is 2, so only the key was popped. The identity check then proves slot 2
    // is still the root table.
    refhost_sq_pushroottable(v);
    refhost_sq_pushstring(v, "Debug", -1);
    ASSERT_LT(refhost_sq_get(v, -2), 0);
    ASSERT_EQ(refhost_sq_gettop(v), 2);
    refhost_sq_pushroottable(v);
    EXPECT_EQ(stackSlot(v, -2).value, stackSlot(v, -1).value) << "the root table is on top";
    refhost_sq_pop(v, 2);
}

// "name" already exists as the first key. Overwriting it keeps its place, so the order is name, b,
// a. The size of 4 also counts the integer key 7, which stringKeys leaves out.
TEST_F(SquirrelVmTableTest, NewslotOverwritesAnExistingKeyAndKeepsInsertionOrder) {
    for (const char* key : {"b", "name", "a"}) {
        refhost_sq_pushstring(v, key, -1);
        refhost_sq_pushstring(v, key, -1);
        ASSERT_EQ(refhost_sq_newslot(v, 1, SQFalse), SQ_OK);
    }
    EXPECT_EQ(stringKeys(stackSlot(v, 1)), (std::vector<std::string>{"name", "b", "a"}));
    EXPECT_EQ(refhost_sq_getsize(v, 1), 4);
    EXPECT_EQ(valueOf(*tableSlot(stackSlot(v, 1), "name")), stringValue("name"));
}

// First a null key must be refused. Then slot 2 holds the integer 5, not a table. Each settop(1)
// drops whatever the failed call left above the table.
TEST_F(SquirrelVmTableTest, NewslotRefusesNullKeysAndNonTables) {
    refhost_sq_pushnull(v);
    refhost_sq_pushinteger(v, 1);
    EXPECT_EQ(refhost_sq_newslot(v, 1, SQFalse), SQ_ERROR);
    refhost_sq_settop(v, 1);

    refhost_sq_pushinteger(v, 5);
    refhost_sq_pushstring(v, "k", -1);
    refhost_sq_pushinteger(v, 1);
    EXPECT_EQ(refhost_sq_newslot(v, 2, SQFalse), SQ_ERROR);
    EXPECT_EQ(refhost_sq_getsize(v, 1), 2) << "the table is unchanged";
    refhost_sq_settop(v, 1);
}

// rawset replaces "Ann" and pops key and value. rawdeleteslot with SQTrue puts the deleted value
// where the key was; with SQFalse it pushes nothing. After both deletions the table is empty.
TEST_F(SquirrelVmTableTest, RawsetRawgetAndRawdeleteslot) {
    refhost_sq_pushstring(v, "name", -1);
    refhost_sq_pushstring(v, "Bea", -1);
    ASSERT_EQ(refhost_sq_rawset(v, 1), SQ_OK);
    ASSERT_EQ(refhost_sq_gettop(v), 1);

    refhost_sq_pushstring(v, "name", -1);
    ASSERT_EQ(refhost_sq_rawget(v, 1), SQ_OK);
    EXPECT_EQ(stringAt(-1), "Bea");
    refhost_sq_poptop(v);

    refhost_sq_pushstring(v, "name", -1);
    ASSERT_EQ(refhost_sq_rawdeleteslot(v, 1, SQTrue), SQ_OK);
    EXPECT_EQ(stringAt(-1), "Bea") << "the deleted value replaces the key";
    refhost_sq_poptop(v);
    refhost_sq_pushinteger(v, 7);
    ASSERT_EQ(refhost_sq_rawdeleteslot(v, 1, SQFalse), SQ_OK);
    EXPECT_EQ(refhost_sq_gettop(v), 1);
    EXPECT_EQ(refhost_sq_getsize(v, 1), 0);
}

// The second table holds "inherited" = 1 and becomes the delegate of the table at 1. get finds the
// key through the delegate, while rawget looks only in the table itself. getdelegate pushes the
// one-entry delegate, and settop(1) clears the rest.
TEST_F(SquirrelVmTableTest, GetFollowsTheDelegateButRawgetDoesNot) {
    refhost_sq_newtable(v);
    refhost_sq_pushstring(v, "inherited", -1);
    refhost_sq_pushinteger(v, 1);
    refhost_sq_newslot(v, -3, SQFalse);
    ASSERT_EQ(refhost_sq_setdelegate(v, 1), SQ_OK);

    refhost_sq_pushstring(v, "inherited", -1);
    EXPECT_EQ(refhost_sq_get(v, 1), SQ_OK);
    refhost_sq_poptop(v);
    refhost_sq_pushstring(v, "inherited", -1);
    EXPECT_EQ(refhost_sq_rawget(v, 1), SQ_ERROR);

    ASSERT_EQ(refhost_sq_getdelegate(v, 1), SQ_OK);
    EXPECT_EQ(refhost_sq_getsize(v, -1), 1);
    refhost_sq_settop(v, 1);
}

// clear works on the fixture table but fails on an integer, here at -1.
TEST_F(SquirrelVmTableTest, ClearEmptiesTheTable) {
    ASSERT_EQ(refhost_sq_clear(v, 1), SQ_OK);
    EXPECT_EQ(refhost_sq_getsize(v, 1), 0);
    refhost_sq_pushinteger(v, 1);
    EXPECT_EQ(refhost_sq_clear(v, -1), SQ_ERROR);
    refhost_sq_poptop(v);
}

} // namespace
} // namespace refhost::sq::test
