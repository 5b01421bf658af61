// Reference counting: values live exactly as long as something counts them, and go through entry
// 1 of their virtual table, the way the loader releases the values it drops.

#include "SquirrelVmTest.h"

namespace refhost::sq::test {
namespace {

// Checks that counted values live exactly as long as something references them: stack slots,
// tables, closures, handles counted with sq_addref, and the VM itself, which frees what it holds
// when it closes. Release goes through entry 1 of the value's virtual table, the same path the
// loader uses to drop its own copies by hand. The counted helper turns an Object's value field
// into its RefCounted header so tests can read and change the count directly. A death test shows
// that misuse stops the process with a message, and releasedValues, liveValues and isLive let each
// test see when a release happened.
RefCounted* counted(const Object& o) {
    return reinterpret_cast<RefCounted*>(static_cast<std::uintptr_t>(o.value));
}

TEST_F(SquirrelVmTest, APoppedValueIsReleasedWhenItsLastReferenceGoes) {
    refhost_sq_pushstring(v, "short-lived", -1);
    // Duplicating the top slot gives the string two references, so the first pop only decrements
    // and the second frees it.
    refhost_sq_push(v, -1);
    const Object string = stackSlot(v, -1);
    EXPECT_EQ(refCount(string), 2u);
    const std::uint64_t released = releasedValues();

    refhost_sq_poptop(v);
    EXPECT_EQ(refCount(string), 1u);
    EXPECT_TRUE(isLive(counted(string)));
    refhost_sq_poptop(v);
    EXPECT_FALSE(isLive(counted(string)));
    // Exactly one release is counted, because a string holds no other values.
    EXPECT_EQ(releasedValues(), released + 1);
}

// The loader drops its counted copies by hand: decrement, and call entry 1 at zero.
TEST_F(SquirrelVmTest, EntryOneOfTheVirtualTableReleasesAValue) {
    refhost_sq_newtable(v);
    refhost_sq_pushstring(v, "key", -1);
    refhost_sq_pushstring(v, "value", -1);
    refhost_sq_newslot(v, -3, SQFalse);
    Object table = stackSlot(v, -1);
    RefCounted* value = counted(table);
    // The extra count makes the table survive the pop at count 1, as a loader-held copy would.
    ++value->refCount; // a copy of the loader's
    refhost_sq_poptop(v);
    ASSERT_TRUE(isLive(value));
    const std::uint64_t released = releasedValues();

    using Entry = void (*)(RefCounted*);
    // The virtual table pointer sits at offset 0 of the value.
    const Entry* vtable = fieldAt<const Entry*>(value, 0x00);
    if (--value->refCount == 0) {
        vtable[1](value);
    }
    EXPECT_FALSE(isLive(value));
    EXPECT_EQ(releasedValues(), released + 3) << "the table, its key and its value";
}

TEST(SquirrelVmDeathTest, MisusedCountsStopTheProcess) {
    // The threadsafe style makes each death child re-run the test binary, so each block opens its
    // own VM.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto pushTable = [] {
        VM* v = openVM();
        refhost_sq_newtable(v);
        return v;
    };
    using Entry = void (*)(RefCounted*);
    // The table still has its stack reference, so calling release directly must abort rather than
    // free a referenced value.
    EXPECT_DEATH(
        {
            VM* v = pushTable();
            RefCounted* value = counted(stackSlot(v, -1));
            fieldAt<const Entry*>(value, 0x00)[1](value);
        },
        "still has 1 references");
    EXPECT_DEATH(
        {
            VM* v = pushTable();
            RefCounted* value = counted(stackSlot(v, -1));
            fieldAt<const Entry*>(value, 0x00)[0](value);
        },
        "entry 0");
    // getstackobj does not count, so after the pop the handle names a freed table, and pushing it
    // aborts.
    EXPECT_DEATH(
        {
            VM* v = pushTable();
            HSQOBJECT handle;
            refhost_sq_getstackobj(v, -1, &handle);
            refhost_sq_poptop(v); // the handle was never counted
            refhost_sq_pushobject(v, handle);
        },
        "does not exist");
    // One addref balances one release, and the second release is made on a handle whose table is
    // already gone.
    EXPECT_DEATH(
        {
            VM* v = pushTable();
            HSQOBJECT handle;
            refhost_sq_getstackobj(v, -1, &handle);
            refhost_sq_addref(v, &handle);
            refhost_sq_poptop(v);
            refhost_sq_release(v, &handle);
            refhost_sq_release(v, &handle);
        },
        "does not exist");
}

struct HandleStep {
    const char* what;
    bool addref; // false: release
    std::uint64_t expectedCount;
    SQBool expectedRelease; // for release steps
};

// sq_addref and sq_release count the handle's references; the value holds one reference for all.
TEST_F(SquirrelVmTest, HandleReferencesKeepAValueAliveUntilTheLastRelease) {
    // After the first addref and the pop, the handle's references share one count on the table. A
    // second addref leaves it at 1, the first release keeps the value, and the last release frees
    // it and returns SQTrue.
    const HandleStep steps[] = {
        {"second addref", true, 1, 0},
        {"first release", false, 1, SQFalse},
        {"last release", false, 0, SQTrue},
    };
    refhost_sq_newtable(v);
    HSQOBJECT handle;
    ASSERT_EQ(refhost_sq_getstackobj(v, -1, &handle), SQ_OK);
    EXPECT_EQ(handle.type, OT_TABLE);
    EXPECT_EQ(refCount(handle), 1u) << "getstackobj does not count";
    refhost_sq_addref(v, &handle);
    EXPECT_EQ(refCount(handle), 2u);
    refhost_sq_poptop(v); // now only the handle keeps the table
    for (const HandleStep& step : steps) {
        if (step.addref) {
            refhost_sq_addref(v, &handle);
        } else {
            EXPECT_EQ(refhost_sq_release(v, &handle), step.expectedRelease) << step.what;
        }
        // A count of 0 is not read because the value is already freed by then, so isLive checks it
        // below.
        if (step.expectedCount > 0) {
            EXPECT_EQ(refCount(handle), step.expectedCount) << step.what;
        }
    }
    EXPECT_FALSE(isLive(counted(handle)));

    refhost_sq_newtable(v);
    refhost_sq_getstackobj(v, -1, &handle);
    // Without an addref the handle has nothing to release, and the stack's reference is left
    // untouched.
    EXPECT_EQ(refhost_sq_release(v, &handle), SQFalse) << "the handle holds no reference";
    EXPECT_EQ(refCount(handle), 1u);
    refhost_sq_poptop(v);

    HSQOBJECT scalar;
    refhost_sq_resetobject(&scalar);
    EXPECT_EQ(scalar.type, OT_NULL);
    // A reset handle is null, which has no count, so release reports it as released.
    EXPECT_EQ(refhost_sq_release(v, &scalar), SQTrue) << "values without a count release at once";
}

TEST_F(SquirrelVmTest, ReleaseHookSeesTheUserDataBlockWhenItGoes) {
    // The hook is a captureless lambda, so it reports through statics, and hookedBlock is cleared
    // so the first check cannot see an earlier run.
    static void* hookedBlock = nullptr;
    static SQInteger hookedSize = 0;
    hookedBlock = nullptr;
    void* block = refhost_sq_newuserdata(v, 16);
    refhost_sq_setreleasehook(v, -1, [](SQUserPointer data, SQInteger size) -> SQInteger {
        hookedBlock = data;
        hookedSize = size;
        return 1;
    });
    EXPECT_EQ(hookedBlock, nullptr);
    refhost_sq_poptop(v);
    // The hook runs when the pop drops the last reference, and it receives the block pointer and
    // its size.
    EXPECT_EQ(hookedBlock, block);
    EXPECT_EQ(hookedSize, 16);
}

TEST_F(SquirrelVmTest, ValuesHeldByTablesAndClosuresAreCountedThere) {
    refhost_sq_newtable(v);
    refhost_sq_pushstring(v, "f", -1);
    refhost_sq_newuserdata(v, 8);
    const Object userData = stackSlot(v, -1);
    // The closure takes its one free variable, the userdata, from the top of the stack.
    refhost_sq_newclosure(v, [](HSQUIRRELVM) -> SQInteger { return 0; }, 1);
    EXPECT_EQ(refCount(userData), 1u) << "moved from the stack into the closure";
    const Object closure = stackSlot(v, -1);
    refhost_sq_newslot(v, -3, SQFalse);
    EXPECT_EQ(refCount(closure), 1u) << "moved from the stack into the table";

    refhost_sq_pushstring(v, "f", -1);
    // Deleting the slot drops the closure's only reference, which in turn drops the userdata it
    // held, so both are freed at once.
    refhost_sq_rawdeleteslot(v, -2, SQFalse);
    EXPECT_FALSE(isLive(counted(closure)));
    EXPECT_FALSE(isLive(counted(userData)));
    refhost_sq_poptop(v);
}

TEST_F(SquirrelVmTest, WeakReferenceFollowsItsTargetWithoutKeepingItAlive) {
    refhost_sq_newtable(v);
    refhost_sq_weakref(v, -1);
    EXPECT_EQ(refhost_sq_gettype(v, -1), OT_WEAKREF);
    // The weak reference adds nothing to the table's count.
    EXPECT_EQ(refCount(stackSlot(v, -2)), 1u);
    ASSERT_EQ(refhost_sq_getweakrefval(v, -1), SQ_OK);
    EXPECT_EQ(stackSlot(v, -1).value, stackSlot(v, -3).value);
    refhost_sq_poptop(v);
    // Removing the table's only strong reference frees it, and the weak reference then reads back
    // as null.
    refhost_sq_remove(v, -2); // the table goes
    ASSERT_EQ(refhost_sq_getweakrefval(v, -1), SQ_OK);
    EXPECT_EQ(refhost_sq_gettype(v, -1), OT_NULL);
    refhost_sq_pop(v, 2);

    refhost_sq_pushinteger(v, 3);
    refhost_sq_weakref(v, -1);
    EXPECT_EQ(valueOf(stackSlot(v, -1)), integerValue(3))
        << "a plain value is its own weak reference";
    refhost_sq_pop(v, 2);
}

TEST(SquirrelVmLifetimeTest, ClosingAVmReleasesEverythingItHeld) {
    const std::uint64_t before = liveValues();
    VM* v = openVM();
    refhost_sq_pushroottable(v);
    refhost_sq_pushstring(v, "kept", -1);
    refhost_sq_newtable(v);
    refhost_sq_newslot(v, -3, SQFalse);
    HSQOBJECT handle;
    refhost_sq_newuserdata(v, 8);
    refhost_sq_getstackobj(v, -1, &handle);
    refhost_sq_addref(v, &handle); // never released: closing drops it
    // A thread and a pending error string are left behind too, so closing must free them for the
    // live count to return to its starting value.
    refhost_sq_newthread(v, 0);
    refhost_sq_throwerror(v, "an error string");
    EXPECT_GT(liveValues(), before);
    closeVM(v);
    EXPECT_EQ(liveValues(), before);
}

} // namespace
} // namespace refhost::sq::test
