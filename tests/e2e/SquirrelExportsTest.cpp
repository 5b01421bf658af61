// The loader's Squirrel API exports, called by name as a plug-in calls them: forwards into the
// host's functions, the functions the loader implements on the host VM's records, and the
// functions the host does not have.

#include "ScriptTest.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>

namespace hxza::e2e {
namespace {

// Any export called with up to five register-or-stack arguments (Microsoft x64 convention: the
// first four in registers, the fifth on the stack); extra arguments are harmless.
using AnyExport = std::uint64_t (*)(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t);

// An argument as the 64-bit pattern the host function records.
template <class T>
std::uint64_t bits(T value) {
    // Pointers go through uintptr_t. Any other argument is converted straight to 64 bits, so a
    // signed value is sign-extended: bits(-1) on an int gives 0xFFFFFFFFFFFFFFFF.
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<std::uintptr_t>(value);
    } else {
        return static_cast<std::uint64_t>(value);
    }
}

// Each test starts with the loader loaded but not started, two fresh VMs and empty call records.
// TearDown drops every forced result, so no later test sees one.
class SquirrelExportsTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        game.loadLoader();
        v = sq::openVM();
        other = sq::openVM();
        // Cleared once both VMs exist, so no call made while opening them counts in any test.
        sq::forgetCalls();
    }

    void TearDown() override { sq::stopForcingAll(); }

    // Calls the export of the routine's name with `arguments` and checks that the host function
    // at the routine's offset was called once, with exactly these arguments.
    std::uint64_t callAndCheck(const sq::Routine& routine, std::vector<std::uint64_t> arguments) {
        // The argument list must match the routine's count. A mismatch is reported, but the call
        // still goes ahead with the list padded or cut to five.
        EXPECT_EQ(arguments.size(), routine.argumentCount);
        // Every export is called through the five-argument AnyExport, so missing arguments are
        // zeros. Only the first argumentCount recorded arguments are compared, so the padding is
        // never checked.
        arguments.resize(5, 0);
        // Cleared right before the call, so calls counts only this export's work: a forward that
        // reaches its host function twice, or not at all, fails below.
        sq::forgetCalls();
        const auto result = squirrelExport<AnyExport>(routine.name)(arguments[0], arguments[1], arguments[2],
                                                                     arguments[3], arguments[4]);
        const sq::CallRecord call = sq::lastCall(routine.name);
        EXPECT_EQ(call.calls, 1u) << "the host function behind the export was not called exactly once";
        for (std::size_t i = 0; i < routine.argumentCount; ++i) {
            EXPECT_EQ(call.arguments[i], arguments[i]) << "argument " << i + 1;
        }
        // The raw 64-bit result. The caller decides which bits are defined.
        return result;
    }

    sq::VM* v = nullptr;
    sq::VM* other = nullptr;
};

// ---- Forwards ------------------------------------------------------------------------------

TEST_F(SquirrelExportsTest, ForwardsWithAResultPassEveryArgumentAndTheResultUnchanged) {
    // Counts the routines actually checked, so a table that lost or gained a forward with a result
    // fails the final count of 51.
    std::size_t checked = 0;
    // Only the first forwardedRoutineCount entries of kSquirrelRoutines are forwards.
    for (std::size_t r = 0; r < sq::forwardedRoutineCount; ++r) {
        const sq::Routine& routine = sq::kSquirrelRoutines[r];
        if (!routine.hasResult) {
            continue;
        }
        SCOPED_TRACE(routine.name);
        // Distinct in every argument and every routine; the host function does nothing but
        // record them and return the forced result.
        std::vector<std::uint64_t> arguments;
        for (std::size_t a = 0; a < routine.argumentCount; ++a) {
            // Each argument carries its routine in bits 8 and up and its 1-based position in the
            // low byte. For routine 3, the first argument (a = 0) is 0xA1B2C3D400000301, so a
            // forward that swaps or drops an argument records a different pattern.
            arguments.push_back(0xA1B2C3D400000000ull | (r << 8) | (a + 1));
        }
        // The high bits are set, so a forward that passes on only the low 32 bits, or sign-extends
        // them, no longer matches. Routine 3 is forced to 0x8000F00D00000003.
        const std::uint64_t forced = 0x8000F00D00000000ull | r;
        sq::forceResult(routine.name, forced);
        std::uint64_t result = callAndCheck(routine, arguments);
        // sq_gettype's result is a 32-bit type tag: only its 32 bits are defined.
        const bool narrow = std::string_view(routine.name) == "sq_gettype";
        // For sq_gettype both sides are masked to the low 32 bits, so whatever the upper half
        // holds is ignored.
        EXPECT_EQ(narrow ? result & 0xFFFFFFFFu : result, narrow ? forced & 0xFFFFFFFFu : forced);
        ++checked;
    }
    EXPECT_EQ(checked, 51u);
}

// Functions without a result do their work in the host, so each gets a VM made ready for it
// and arguments that are valid there and still distinct.
struct VoidForward {
    const char* name;
    std::function<std::vector<std::uint64_t>(sq::VM* v, sq::VM* other)> prepare;
};

// An integer object, passed by address to sq_addref and sq_resetobject.
sq::Object plainHandle{sq::OT_INTEGER, 0, 0x0DDBA11};
// Where sq_tobool writes its result.
sq::SQBool boolOut = 0;
// Only its address is used, as the native for sq_newclosure.
sq::SQInteger someNative(sq::VM*) {
    return 0;
}
// Only its address is used, as sq_setcompilererrorhandler's argument.
void someCompilerErrorHandler(sq::VM*, const char*, const char*, sq::SQInteger, sq::SQInteger) {}
// Only its address is used, as sq_setreleasehook's argument.
sq::SQInteger someReleaseHook(void*, sq::SQInteger) {
    return 0;
}

// A stack index as the pattern the host records. Negative indices count from the top, so -1 names
// the top slot and comes out sign-extended.
std::uint64_t index(sq::SQInteger i) {
    return bits(i);
}

// Rows must follow the order of the no-result forwards in kSquirrelRoutines, because the name
// lists are compared as ordered vectors. Each prepare may push values on v or other, then returns
// the call's arguments.
const VoidForward voidForwards[] = {
    {"sq_addref", [](sq::VM* v, sq::VM*) { return std::vector{bits(v), bits(&plainHandle)}; }},
    {"sq_enabledebuginfo", [](sq::VM* v, sq::VM*) { return std::vector{bits(v), 0x0E0Eull}; }},
    {"sq_free", [](sq::VM*, sq::VM*) { return std::vector{bits(std::malloc(24)), 24ull}; }},
    {"sq_getlasterror", [](sq::VM* v, sq::VM*) { return std::vector{bits(v)}; }},
    {"sq_move",
     [](sq::VM* v, sq::VM* other) {
         // Pushed on other, so sq_move from other's index -1 has a value to copy into v.
         sq::pushValue(other, sq::integerValue(5));
         return std::vector{bits(v), bits(other), index(-1)};
     }},
    {"sq_newclosure",
     [](sq::VM* v, sq::VM*) {
         // Two values for the 2 free variables that sq_newclosure takes from the stack.
         sq::pushValue(v, sq::integerValue(1));
         sq::pushValue(v, sq::integerValue(2));
         return std::vector{bits(v), bits(&someNative), 2ull};
     }},
    {"sq_newtable", [](sq::VM* v, sq::VM*) { return std::vector{bits(v)}; }},
    {"sq_pop",
     [](sq::VM* v, sq::VM*) {
         // Three values, so popping 3 removes exactly what this row added.
         for (int i = 0; i < 3; ++i) {
             sq::pushValue(v, sq::integerValue(i));
         }
         return std::vector{bits(v), 3ull};
     }},
    {"sq_poptop",
     [](sq::VM* v, sq::VM*) {
         // One value for sq_poptop to remove.
         sq::pushValue(v, sq::integerValue(1));
         return std::vector{bits(v)};
     }},
    {"sq_push",
     [](sq::VM* v, sq::VM*) {
         // With 0, 1 and 2 pushed, index -2 names the slot holding 1.
         for (int i = 0; i < 3; ++i) {
             sq::pushValue(v, sq::integerValue(i));
         }
         return std::vector{bits(v), index(-2)};
     }},
    {"sq_pushbool", [](sq::VM* v, sq::VM*) { return std::vector{bits(v), 0x0B0Bull}; }},
    {"sq_pushinteger", [](sq::VM* v, sq::VM*) { return std::vector{bits(v), 0x0123456789ABCDEFull}; }},
    {"sq_pushnull", [](sq::VM* v, sq::VM*) { return std::vector{bits(v)}; }},
    {"sq_pushregistrytable", [](sq::VM* v, sq::VM*) { return std::vector{bits(v)}; }},
    {"sq_pushroottable", [](sq::VM* v, sq::VM*) { return std::vector{bits(v)}; }},
    {"sq_pushstring", [](sq::VM* v, sq::VM*) { return std::vector{bits(v), bits("text"), 3ull}; }},
    {"sq_remove",
     [](sq::VM* v, sq::VM*) {
         // The same three values; removing at -2 drops the slot holding 1.
         for (int i = 0; i < 3; ++i) {
             sq::pushValue(v, sq::integerValue(i));
         }
         return std::vector{bits(v), index(-2)};
     }},
    {"sq_resetobject", [](sq::VM*, sq::VM*) { return std::vector{bits(&plainHandle)}; }},
    {"sq_setcompilererrorhandler",
     [](sq::VM* v, sq::VM*) { return std::vector{bits(v), bits(&someCompilerErrorHandler)}; }},
    {"sq_setdebughook",
     [](sq::VM* v, sq::VM*) {
         // A null at the top for sq_setdebughook to take as its hook.
         sq::pushValue(v, sq::nullValue());
         return std::vector{bits(v)};
     }},
    {"sq_seterrorhandler",
     [](sq::VM* v, sq::VM*) {
         // Likewise, sq_seterrorhandler takes its handler from the top.
         sq::pushValue(v, sq::nullValue());
         return std::vector{bits(v)};
     }},
    {"sq_setreleasehook",
     [](sq::VM* v, sq::VM*) {
         // An 8-byte userdata at index -1 for the release hook to attach to.
         refhost_sq_newuserdata(v, 8);
         return std::vector{bits(v), index(-1), bits(&someReleaseHook)};
     }},
    {"sq_settop", [](sq::VM* v, sq::VM*) { return std::vector{bits(v), 5ull}; }},
    {"sq_tobool",
     [](sq::VM* v, sq::VM*) {
         // An integer 3 at the top for sq_tobool to read into boolOut.
         sq::pushValue(v, sq::integerValue(3));
         return std::vector{bits(v), index(-1), bits(&boolOut)};
     }},
    {"sq_weakref",
     [](sq::VM* v, sq::VM*) {
         // A table at the top for sq_weakref to reference.
         refhost_sq_newtable(v);
         return std::vector{bits(v), index(-1)};
     }},
};

TEST_F(SquirrelExportsTest, ForwardsWithoutAResultPassEveryArgumentUnchanged) {
    // Every forward without a result is a row here, but the two with a float and an object
    // argument, which have a test of their own.
    std::vector<std::string> rows, routines;
    for (const VoidForward& forward : voidForwards) {
        rows.push_back(forward.name);
    }
    for (std::size_t r = 0; r < sq::forwardedRoutineCount; ++r) {
        const std::string name = sq::kSquirrelRoutines[r].name;
        // sq_pushfloat and sq_pushobject are left out because their float and object arguments do
        // not travel as the integer arguments AnyExport passes.
        if (!sq::kSquirrelRoutines[r].hasResult && name != "sq_pushfloat" && name != "sq_pushobject") {
            routines.push_back(name);
        }
    }
    // An ordered comparison: a forward missing from voidForwards, an extra row or a row out of
    // place all fail here.
    EXPECT_EQ(rows, routines);

    for (const VoidForward& forward : voidForwards) {
        SCOPED_TRACE(forward.name);
        const sq::Routine* routine = sq::findRoutine(forward.name);
        // Stops at an unknown name instead of dereferencing null.
        ASSERT_NE(routine, nullptr);
        EXPECT_FALSE(routine->hasResult);
        // prepare runs before the export is called, so the values it pushes are already in place.
        callAndCheck(*routine, forward.prepare(v, other));
        // Both stacks are emptied after each row, so the next row's indices see only what its own
        // prepare pushed.
        refhost_sq_settop(v, 0);
        refhost_sq_settop(other, 0);
    }
}

TEST_F(SquirrelExportsTest, PushFloatPassesTheFloatAndPushObjectTheWholeObject) {
    // The float travels as a float argument. The host records its IEEE-754 single-precision bits,
    // 0x3FC00000 for 1.5f, not a converted integer.
    squirrelExport<void (*)(sq::VM*, sq::SQFloat)>("sq_pushfloat")(v, 1.5f);
    EXPECT_EQ(sq::lastCall("sq_pushfloat").calls, 1u);
    EXPECT_EQ(sq::lastCall("sq_pushfloat").arguments[0], bits(v));
    EXPECT_EQ(sq::lastCall("sq_pushfloat").arguments[1], 0x3FC00000u);

    const sq::Object object{sq::OT_INTEGER, 0, 0xFEDCBA9876543210ull};
    // The whole object is passed by value. The host keeps its bytes in call.object, which are
    // copied back into an Object to compare type and value.
    squirrelExport<void (*)(sq::VM*, sq::Object)>("sq_pushobject")(v, object);
    const sq::CallRecord call = sq::lastCall("sq_pushobject");
    EXPECT_EQ(call.calls, 1u);
    EXPECT_EQ(call.arguments[0], bits(v));
    sq::Object received;
    std::memcpy(&received, call.object.data(), sizeof received);
    EXPECT_EQ(received.type, object.type);
    EXPECT_EQ(received.value, object.value);

    // Both reached the VM as values.
    EXPECT_EQ(sq::valueOf(sq::stackSlot(v, -2)), sq::floatValue(1.5f));
    EXPECT_EQ(sq::valueOf(sq::stackSlot(v, -1)), sq::integerValue(static_cast<sq::SQInteger>(object.value)));
}

// ---- The loader's own exports ---------------------------------------------------------------

struct ObjectReading {
    const char* what;
    sq::ScriptValue value;
    // Floats truncate toward zero, so -2.5 gives -2 and 2.9 gives 2. Bool and null read as 0.
    sq::SQInteger asInteger;
    // -(2^40) is a power of two, so its float is exact.
    sq::SQFloat asFloat;
    // Only bool true reads as 1. Integers and floats read as 0 here, whatever their value.
    sq::SQBool asBool;
    const char* asString; // nullptr: no characters
};

// Each row is one value and what each of the four readers must return for it. Only the string row
// yields characters.
const ObjectReading objectReadings[] = {
    {"float -2.5", sq::floatValue(-2.5f), -2, -2.5f, 0, nullptr},
    {"float 2.9", sq::floatValue(2.9f), 2, 2.9f, 0, nullptr},
    {"integer 3", sq::integerValue(3), 3, 3.0f, 0, nullptr},
    {"integer -(2^40)", sq::integerValue(-(1ll << 40)), -(1ll << 40), -1099511627776.0f, 0, nullptr},
    {"null", sq::nullValue(), 0, 0.0f, 0, nullptr},
    {"bool true", sq::boolValue(true), 0, 0.0f, 1, nullptr},
    {"string", sq::stringValue("some text"), 0, 0.0f, 0, "some text"},
};

TEST_F(SquirrelExportsTest, ObjectReadersFollowTheTypeTag) {
    const auto toInteger = squirrelExport<sq::SQInteger (*)(const sq::Object*)>("sq_objtointeger");
    const auto toFloat = squirrelExport<sq::SQFloat (*)(const sq::Object*)>("sq_objtofloat");
    const auto toBool = squirrelExport<sq::SQBool (*)(const sq::Object*)>("sq_objtobool");
    const auto toString = squirrelExport<const char* (*)(const sq::Object*)>("sq_objtostring");
    for (const ObjectReading& reading : objectReadings) {
        SCOPED_TRACE(reading.what);
        // Values pile up on v from row to row, and each row reads only the top slot.
        sq::pushValue(v, reading.value);
        // A copy of the top slot's object, whose address each reader receives.
        const sq::Object object = sq::stackSlot(v, -1);
        EXPECT_EQ(toInteger(&object), reading.asInteger);
        EXPECT_EQ(toFloat(&object), reading.asFloat);
        EXPECT_EQ(toBool(&object), reading.asBool);
        const char* characters = toString(&object);
        if (reading.asString == nullptr) {
            EXPECT_EQ(characters, nullptr);
        } else {
            ASSERT_NE(characters, nullptr);
            EXPECT_STREQ(characters, reading.asString);
        }
    }
    // No reader may raise an error or walk anything through the host, for any row.
    EXPECT_EQ(sq::lastCall("sq_throwerror").calls + sq::lastCall("foreach").calls, 0u);
}

std::vector<std::uint8_t> sharedStateBytes(sq::VM* v) {
    // The shared state's bytes from its start up to, but not including, model. Bytes from model on
    // are never compared.
    const auto* begin = reinterpret_cast<const std::uint8_t*>(v->shared);
    return std::vector<std::uint8_t>(begin, begin + offsetof(sq::SharedState, model));
}

void somePrint(sq::VM*, const char*, ...) {}

TEST_F(SquirrelExportsTest, SetPrintFuncChangesOnlyThePrintFunctionThatGetPrintFuncReturns) {
    std::vector<std::uint8_t> expected = sharedStateBytes(v);
    const sq::SQPRINTFUNCTION print = &somePrint;
    // The expected bytes are the current ones with only the print function pointer written at
    // offset 0x148. Any other byte that sq_setprintfunc changes makes the comparison fail.
    std::memcpy(expected.data() + 0x148, &print, sizeof print);

    squirrelExport<void (*)(sq::VM*, sq::SQPRINTFUNCTION)>("sq_setprintfunc")(v, &somePrint);

    EXPECT_EQ(sharedStateBytes(v), expected);
    // The getter is the host's own, yet it must return what the loader's setter stored.
    EXPECT_EQ(squirrelExport<sq::SQPRINTFUNCTION (*)(sq::VM*)>("sq_getprintfunc")(v), &somePrint);
    EXPECT_EQ(sq::lastCall("sq_getprintfunc").calls, 1u) << "sq_getprintfunc is the host's";
}

TEST_F(SquirrelExportsTest, NotifyAllExceptionsStoresOneOrZeroInTheFlagByteOnly) {
    const auto notify = squirrelExport<void (*)(sq::VM*, sq::SQBool)>("sq_notifyallexceptions");
    // Any nonzero argument stores 1, including 1ull << 32, whose low 32 bits are all zero. The
    // zeros in between check that the byte is cleared again.
    const std::pair<sq::SQBool, std::uint8_t> cases[] = {{2, 1}, {0, 0}, {1ull << 32, 1}, {1, 1}, {0, 0}};
    for (const auto& [enable, flag] : cases) {
        SCOPED_TRACE(enable);
        // Taken fresh each round, so each case is compared against the state the previous one
        // left.
        std::vector<std::uint8_t> expected = sharedStateBytes(v);
        // Only byte 0x151 may differ, and it must be exactly 0 or 1.
        expected[0x151] = flag;
        notify(v, enable);
        EXPECT_EQ(sharedStateBytes(v), expected);
    }
}

class SquirrelNextTest : public SquirrelExportsTest {
protected:
    // Calls the loader's sq_next on v with the given index.
    sq::SQRESULT next(sq::SQInteger idx) {
        return squirrelExport<sq::SQRESULT (*)(sq::VM*, sq::SQInteger)>("sq_next")(v, idx);
    }
};

TEST_F(SquirrelNextTest, WalksATableToItsEndAndLeavesEveryCountAsItWas) {
    // Stack: two tables and a string that become the container's values and key, the container,
    // and the iterator position (null: from the start).
    refhost_sq_newtable(v);
    refhost_sq_newtable(v);
    sq::pushValue(v, sq::stringValue("key"));
    refhost_sq_newtable(v);
    // Copies of "key" (slot 3) and the first table (slot 1) go on top, and sq_newslot on the
    // container at index 4 stores them as key and value and pops them. The pair 7 and slot 2's
    // table follow the same way, leaving the two tables, "key", the container and then the
    // iterator.
    refhost_sq_push(v, 3);
    refhost_sq_push(v, 1);
    refhost_sq_newslot(v, 4, sq::SQFalse);
    sq::pushValue(v, sq::integerValue(7));
    refhost_sq_push(v, 2);
    refhost_sq_newslot(v, 4, sq::SQFalse);
    // With this iterator at index 5, the container is at -2 for every next(-2).
    refhost_sq_pushnull(v);

    // Slots 1 to 4: the two tables, the key string and the container.
    const std::vector<sq::Object> counted = {sq::stackSlot(v, 1), sq::stackSlot(v, 2), sq::stackSlot(v, 3),
                                             sq::stackSlot(v, 4)};
    std::vector<std::uint64_t> countsBefore;
    for (const sq::Object& object : counted) {
        countsBefore.push_back(sq::refCount(object));
    }
    const sq::SQInteger top = v->top;

    std::vector<std::pair<sq::ScriptValue, sq::ScriptValue>> pairs;
    sq::forgetCalls();
    // At most ten steps, so a walk that never ends fails instead of hanging.
    for (int step = 0; step < 10; ++step) {
        const sq::SQRESULT result = next(-2);
        // Any nonzero result must be SQ_ERROR (-1), the end of the walk.
        if (result != 0) {
            EXPECT_EQ(result, -1);
            break;
        }
        ASSERT_EQ(v->top, top + 2) << "a step pushes the key and the value";
        pairs.emplace_back(sq::valueOf(sq::stackSlot(v, -2)), sq::valueOf(sq::stackSlot(v, -1)));
        // Popping the key and value puts the iterator back at -1 and the container at -2.
        refhost_sq_pop(v, 2);
    }
    const sq::CallRecord step = sq::lastCall("foreach");
    // Three calls: one per pair and one that finds the end.
    EXPECT_EQ(step.calls, 3u);
    EXPECT_EQ(step.arguments[0], bits(v));
    EXPECT_EQ(step.arguments[5], 0u);
    EXPECT_EQ(step.arguments[6], 666u);

    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, sq::stringValue("key"));
    // The value must be the very table object from slot 1, not merely an equal one.
    EXPECT_EQ(pairs[0].second.object, counted[0]);
    EXPECT_EQ(pairs[1].first, sq::integerValue(7));
    EXPECT_EQ(pairs[1].second.object, counted[1]);

    // At the end: SQ_ERROR again, nothing pushed, and every count as at the start.
    EXPECT_EQ(next(-2), -1);
    EXPECT_EQ(v->top, top);
    for (std::size_t i = 0; i < counted.size(); ++i) {
        EXPECT_EQ(sq::refCount(counted[i]), countsBefore[i]) << "value " << i + 1 << " on the stack";
    }
}

TEST_F(SquirrelNextTest, GivesTheHostsErrorForAGeneratorAndLeavesTheStack) {
    // The generator sits at -2 under a null iterator, where next(-2) looks.
    sq::pushGenerator(v);
    refhost_sq_pushnull(v);
    const sq::Object generator = sq::stackSlot(v, -2);
    const std::uint64_t count = sq::refCount(generator);
    const sq::SQInteger top = v->top;
    sq::forgetCalls();
    // Forcing the error function's result shows that sq_next passes it back unchanged.
    sq::forceResult("sq_throwerror", 0x7E57);

    EXPECT_EQ(next(-2), 0x7E57);

    const sq::CallRecord error = sq::lastCall("sq_throwerror");
    ASSERT_EQ(error.calls, 1u);
    EXPECT_EQ(error.arguments[0], bits(v));
    EXPECT_STREQ(reinterpret_cast<const char*>(error.arguments[1]), "cannot iterate a generator");
    // No foreach call: the generator is turned away before any walk starts.
    EXPECT_EQ(sq::lastCall("foreach").calls, 0u);
    EXPECT_EQ(v->top, top);
    EXPECT_EQ(sq::stackSlot(v, -2), generator);
    EXPECT_EQ(sq::valueOf(sq::stackSlot(v, -1)), sq::nullValue());
    // An unchanged count: turning it away kept no lasting reference.
    EXPECT_EQ(sq::refCount(generator), count);
}

// Walker.Iterate(table): a native that iterates its table argument (stack index 2) with the
// loader's sq_next, as a plug-in's native does, noting every key and value.
std::vector<std::pair<sq::ScriptValue, sq::ScriptValue>> iterated;

// Pushes a null iterator above the arguments and walks index 2 with the loader's sq_next. It pops
// the key and value after each pair and the iterator at the end, leaving the stack as it found it;
// returning 0 gives no value back.
sq::SQInteger iterateTableArgument(sq::VM* vm) {
    const auto next = squirrelExport<sq::SQRESULT (*)(sq::VM*, sq::SQInteger)>("sq_next");
    refhost_sq_pushnull(vm);
    // At most ten pairs. The loop stops at the first result other than SQ_OK.
    for (int step = 0; step < 10 && next(vm, 2) == sq::SQ_OK; ++step) {
        iterated.emplace_back(sq::valueOf(sq::stackSlot(vm, -2)), sq::valueOf(sq::stackSlot(vm, -1)));
        refhost_sq_pop(vm, 2);
    }
    refhost_sq_pop(vm, 1);
    return 0;
}

// Inside a native, index 1 names the slot at the native's stack base, not the stack's first slot.
TEST_F(SquirrelNextTest, CountsPositiveIndicesFromTheCallingNativesStackBase) {
    // Builds root.Walker.Iterate. The first sq_newslot stores the closure in the new table under
    // "Iterate", the second stores that table in the root table under "Walker", and the pop leaves
    // the stack empty.
    refhost_sq_pushroottable(v);
    refhost_sq_pushstring(v, "Walker", -1);
    refhost_sq_newtable(v);
    refhost_sq_pushstring(v, "Iterate", -1);
    refhost_sq_newclosure(v, &iterateTableArgument, 0);
    refhost_sq_newslot(v, -3, sq::SQFalse);
    refhost_sq_newslot(v, -3, sq::SQFalse);
    refhost_sq_pop(v, 1);

    // Values below the call, where a base of 0 would look: an integer, another table, a string.
    sq::pushValue(v, sq::integerValue(5));
    refhost_sq_newtable(v);
    sq::pushValue(v, sq::stringValue("other"));
    sq::pushValue(v, sq::integerValue(9));
    refhost_sq_newslot(v, -3, sq::SQFalse);
    sq::pushValue(v, sq::stringValue("below"));
    // The table handed to the native.
    refhost_sq_newtable(v);
    sq::pushValue(v, sq::stringValue("first"));
    sq::pushValue(v, sq::integerValue(1));
    refhost_sq_newslot(v, -3, sq::SQFalse);
    sq::pushValue(v, sq::stringValue("second"));
    sq::pushValue(v, sq::stringValue("two"));
    refhost_sq_newslot(v, -3, sq::SQFalse);
    const sq::Object table = sq::stackSlot(v, -1);
    const sq::SQInteger top = v->top;

    iterated.clear();
    // The native finds the table at index 2 only if the count starts at its own base.
    EXPECT_EQ(sq::callTableFunction(v, "Walker", "Iterate", {sq::valueOf(table)}).result, sq::SQ_OK);

    const std::vector<std::pair<sq::ScriptValue, sq::ScriptValue>> expected = {
        {sq::stringValue("first"), sq::integerValue(1)},
        {sq::stringValue("second"), sq::stringValue("two")},
    };
    // Only the argument table's pairs, in insertion order, and nothing from the table with
    // "other".
    EXPECT_EQ(iterated, expected);
    // The call and the native together leave v's top where it was.
    EXPECT_EQ(v->top, top);
}

// A push assigns to the slot at the top, as Squirrel's does, so a value still held there loses
// that reference; at zero the loader releases it through entry 1 of its virtual table.
TEST_F(SquirrelNextTest, PushOverAValueLeftAboveTheTopReleasesIt) {
    // A table with the single pair "key" = 1, then the null iterator.
    refhost_sq_newtable(v);
    sq::pushValue(v, sq::stringValue("key"));
    sq::pushValue(v, sq::integerValue(1));
    refhost_sq_newslot(v, -3, sq::SQFalse);
    refhost_sq_pushnull(v);
    sq::pushValue(v, sq::stringValue("left over"));
    const sq::Object leftOver = sq::stackSlot(v, -1);
    --v->top; // the slot above the top still holds the string, counted once
    ASSERT_EQ(sq::refCount(leftOver), 1u);
    const std::uint64_t released = sq::releasedValues();

    // With the string dropped below the top, the table is at -2. Pushing the key lands on the slot
    // that still holds the string.
    EXPECT_EQ(next(-2), sq::SQ_OK);

    // The string is no longer live, and exactly one more value was released.
    EXPECT_FALSE(sq::isLive(reinterpret_cast<const void*>(leftOver.value)));
    EXPECT_EQ(sq::releasedValues(), released + 1);
    EXPECT_EQ(sq::valueOf(sq::stackSlot(v, -2)), sq::stringValue("key"));
    EXPECT_EQ(sq::valueOf(sq::stackSlot(v, -1)), sq::integerValue(1));
}

// ---- Functions the host does not have ------------------------------------------------------

struct UnboundCall {
    const char* name;
    std::uint64_t result; // what the export returns: SQ_ERROR, or 0 / null
};

// sq_suspendvm returns SQ_ERROR, all 64 bits set. sq_cmp and sq_getforeignptr return 0.
const UnboundCall unboundCalls[] = {
    {"sq_suspendvm", static_cast<std::uint64_t>(-1)},
    {"sq_cmp", 0},
    {"sq_getforeignptr", 0},
};

TEST_F(SquirrelExportsTest, UnboundExportsLogAnErrorAndFailWithoutTouchingTheHost) {
    // Started, so the error lines read at the end are written to its log.
    game.startLoader();
    const sq::SQInteger top = v->top;
    sq::forgetCalls();
    for (const UnboundCall& unbound : unboundCalls) {
        SCOPED_TRACE(unbound.name);
        // Called with v and zeros; only the result and the absence of host calls matter.
        EXPECT_EQ(squirrelExport<AnyExport>(unbound.name)(bits(v), 0, 0, 0, 0), unbound.result);
    }
    // sq_newarray has no result, so it is called on its own with its real signature, and it must
    // push nothing.
    squirrelExport<void (*)(sq::VM*, sq::SQInteger)>("sq_newarray")(v, 4);

    std::uint64_t hostCalls = 0;
    // Sums the calls recorded since forgetCalls for every routine in kSquirrelRoutines, forwards
    // and others alike.
    for (const sq::Routine& routine : sq::kSquirrelRoutines) {
        hostCalls += sq::lastCall(routine.name).calls;
    }
    EXPECT_EQ(hostCalls, 0u);
    // sq_newarray left v's stack unchanged.
    EXPECT_EQ(v->top, top);
    const auto log = game.logLines();
    for (const char* name : {"sq_suspendvm", "sq_cmp", "sq_getforeignptr", "sq_newarray"}) {
        // Each name is logged as an error exactly once, sq_newarray included.
        EXPECT_EQ(countOf(log, errorLine(std::string(name) + " is not available in this host")), 1u) << name;
    }
}

} // namespace
} // namespace hxza::e2e
