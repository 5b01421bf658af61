// The routine table the reference host plants its jump stubs from, and the call records that let
// an end-to-end test see what the loader passed on.

#include "SquirrelVmTest.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace refhost::sq::test {
namespace {

// Checks the routine table, which lists each forwarded Squirrel function with its offset in the
// host build, its argument count and whether it returns a result. It also checks the call records
// and forced results the model keeps for each routine. The table ends with the foreach iteration
// primitive and leaves out sq_setprintfunc and sq_next. Each refhost_sq_ call records its raw
// 64-bit arguments under its routine name, readable with lastCall and cleared with forgetCalls.
// forceResult makes a routine that has a result return a given value without doing its work, until
// stopForcing or stopForcingAll.
TEST(SquirrelRoutinesTest, TableHoldsTheForwardedFunctionsAndTheIterationPrimitive) {
    ASSERT_EQ(kSquirrelRoutines.size(), 79u);
    std::set<std::string> names;
    for (const Routine& routine : kSquirrelRoutines) {
        names.insert(routine.name);
        EXPECT_NE(routine.function, nullptr) << routine.name;
    }
    EXPECT_EQ(names.size(), kSquirrelRoutines.size()) << "names are unique";
    EXPECT_EQ(names.count("sq_setprintfunc"), 0u) << "the loader writes the print function itself";
    EXPECT_EQ(names.count("sq_next"), 0u) << "the loader steps iterations itself";

    const Routine& last = kSquirrelRoutines.back();
    EXPECT_STREQ(last.name, "foreach");
    EXPECT_EQ(last.offset, 0x614E80u);
    EXPECT_EQ(last.argumentCount, 8u);
}

// A 12-byte jump stub at one routine must not overwrite the start of the next.
TEST(SquirrelRoutinesTest, JumpStubsDoNotOverlap) {
    std::vector<std::uint64_t> offsets;
    for (const Routine& routine : kSquirrelRoutines) {
        offsets.push_back(routine.offset);
    }
    // Sorting lets each offset be compared only with its neighbour, and a gap of at least 12 bytes
    // leaves room for a stub.
    std::sort(offsets.begin(), offsets.end());
    for (std::size_t i = 1; i < offsets.size(); ++i) {
        // The lower offset is printed in hex to name the entry whose stub would run into the next.
        EXPECT_GE(offsets[i] - offsets[i - 1], 12u) << std::hex << offsets[i - 1];
    }
}

struct HostNumbers {
    const char* name;
    std::uint64_t offset;
    std::size_t arguments;
    bool hasResult;
};

TEST(SquirrelRoutinesTest, EntriesCarryTheHostBuildsNumbers) {
    // Argument counts include the VM handle, so sq_poptop, which takes only the VM, has 1 and
    // sq_pop has 2.
    const HostNumbers cases[] = {
        {"sq_addref", 0x6056F0, 2, false},   {"sq_call", 0x605D30, 4, true},
        {"sq_free", 0x608E60, 2, false},     {"sq_getuserdata", 0x606A90, 4, true},
        {"sq_pop", 0x616990, 2, false},      {"sq_poptop", 0x616930, 1, false},
        {"sq_pushobject", 0x607390, 2, false}, {"sq_rawset", 0x620B80, 2, true},
        {"sq_remove", 0x616B40, 2, false},   {"sq_throwerror", 0x6083A0, 2, true},
        {"sq_wakeupvm", 0x608510, 5, true},  {"sq_weakref", 0x608730, 2, false},
    };
    for (const HostNumbers& c : cases) {
        const Routine* routine = findRoutine(c.name);
        ASSERT_NE(routine, nullptr) << c.name;
        EXPECT_EQ(routine->offset, c.offset) << c.name;
        EXPECT_EQ(routine->argumentCount, c.arguments) << c.name;
        EXPECT_EQ(routine->hasResult, c.hasResult) << c.name;
    }
    EXPECT_EQ(findRoutine("sq_setprintfunc"), nullptr);
}

TEST_F(SquirrelVmTest, LastCallKeepsEveryArgumentAsItArrived) {
    // Arguments are stored as unsigned 64-bit words, with the VM pointer first and unused slots up
    // to the eighth left at 0.
    refhost_sq_wakeupvm(v, 1, 0x7FFFFFFFFFFFFFFFull, 3, 0xFFFFFFFFFFFFFFFFull);
    const CallRecord wakeup = lastCall("sq_wakeupvm");
    EXPECT_EQ(wakeup.calls, 1u);
    const std::uint64_t expected[] = {reinterpret_cast<std::uintptr_t>(v), 1, 0x7FFFFFFFFFFFFFFFull,
                                      3, 0xFFFFFFFFFFFFFFFFull, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), wakeup.arguments.begin()));

    refhost_sq_pushfloat(v, -1.5f);
    // A float argument is recorded by its bit pattern, not converted to an integer.
    EXPECT_EQ(lastCall("sq_pushfloat").arguments[1], 0xBFC00000u) << "the float's bits";

    const HSQOBJECT object{OT_INTEGER, 0xA5A5A5A5u, 0x1122334455667788ull};
    refhost_sq_pushobject(v, object);
    const CallRecord pushed = lastCall("sq_pushobject");
    // An HSQOBJECT passed by value is kept as raw bytes, so every field, including the wide value
    // word, can be compared.
    EXPECT_EQ(std::memcmp(pushed.object.data(), &object, sizeof object), 0);

    HSQOBJECT key{OT_NULL, 0, 0};
    HSQOBJECT value{OT_NULL, 0, 0};
    int jump = 0;
    // 0x100000000 does not fit in 32 bits, and -5 is an int, so the record holds it sign-extended
    // to 0xFFFFFFFFFFFFFFFB.
    refhost_sq_foreach(v, &stackSlot(v, -1), &key, &value, &stackSlot(v, -2), 0x100000000ll, -5,
                       &jump);
    const CallRecord step = lastCall("foreach");
    EXPECT_EQ(step.arguments[5], 0x100000000ull) << "the sixth argument is 64 bits wide";
    EXPECT_EQ(step.arguments[6], 0xFFFFFFFFFFFFFFFBull) << "an int argument, sign-extended";
    EXPECT_EQ(step.arguments[7], reinterpret_cast<std::uintptr_t>(&jump));
    refhost_sq_settop(v, 0);

    forgetCalls();
    // After forgetCalls, a record reads as never called, with zeroed arguments.
    EXPECT_EQ(lastCall("sq_wakeupvm").calls, 0u);
    EXPECT_EQ(lastCall("sq_wakeupvm").arguments[1], 0u);
}

// The records show what the caller did, not what the model did inside.
TEST_F(SquirrelVmTest, ModelsOwnWorkIsNotRecorded) {
    refhost_sq_pushinteger(v, 1);
    refhost_sq_pushinteger(v, 2);
    // Only the caller's settop is recorded, even though it removes two values.
    refhost_sq_settop(v, 0);
    EXPECT_EQ(lastCall("sq_settop").calls, 1u);
    EXPECT_EQ(lastCall("sq_pop").calls, 0u);

    refhost_sq_newtable(v);
    refhost_sq_newslot(v, 1, SQFalse); // too few values: fails inside
    // Whatever error the failure sets inside the model, no sq_throwerror record appears.
    EXPECT_EQ(lastCall("sq_throwerror").calls, 0u);
    refhost_sq_poptop(v);
}

TEST_F(SquirrelVmTest, ForcedResultIsReturnedWithoutDoingAnything) {
    // A forced value wider than 32 bits comes back whole from gettop.
    forceResult("sq_gettop", 0x123456789ull);
    EXPECT_EQ(refhost_sq_gettop(v), 0x123456789);
    EXPECT_EQ(lastCall("sq_gettop").calls, 1u) << "a forced call is still recorded";

    refhost_sq_newtable(v);
    refhost_sq_pushstring(v, "missing", -1);
    forceResult("sq_get", 7);
    // The forced get does no lookup, so the key stays pushed, and once the gettop force stops the
    // real top of 2 shows.
    EXPECT_EQ(refhost_sq_get(v, -2), 7);
    stopForcing("sq_gettop");
    EXPECT_EQ(refhost_sq_gettop(v), 2) << "the key is still there";

    int block = 0;
    // A pointer can be forced too: the caller's int comes back as the block, and nothing is
    // pushed.
    forceResult("sq_newuserdata", reinterpret_cast<std::uintptr_t>(&block));
    EXPECT_EQ(refhost_sq_newuserdata(v, 8), &block);
    EXPECT_EQ(refhost_sq_gettop(v), 2) << "no user data was pushed";

    forceResult("foreach", 0);
    int jump = 0;
    // Null key, value and iterator pointers are passed because the forced call returns 0 without
    // using them.
    EXPECT_FALSE(refhost_sq_foreach(v, &stackSlot(v, 1), nullptr, nullptr, nullptr, 0, 666, &jump));

    stopForcingAll();
    // With forcing off, get really looks up the missing key and fails.
    EXPECT_EQ(refhost_sq_get(v, -2), SQ_ERROR) << "the real work is back";
    refhost_sq_poptop(v);
}

TEST(SquirrelRoutinesTest, ForcingNeedsAKnownRoutineWithAResult) {
    // sq_pushnull has no result to force, and unknown names throw for both forcing and reading
    // records.
    EXPECT_THROW(forceResult("sq_pushnull", 1), std::invalid_argument);
    EXPECT_THROW(forceResult("sq_nothing", 1), std::invalid_argument);
    EXPECT_THROW(lastCall("sq_nothing"), std::invalid_argument);
}

} // namespace
} // namespace refhost::sq::test
