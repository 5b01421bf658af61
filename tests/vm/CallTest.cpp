// Native closures and script calls: what a native sees on the stack when a script calls it, and
// what the caller gets back. The loader's adapters depend on every detail of this.

#include "SquirrelVmTest.h"

#include <cstring>
#include <string>
#include <vector>

namespace refhost::sq::test {
namespace {

// What the last native called saw.
struct Seen {
    // Stays -1 unless a native ran, because SetUp resets `seen` before each test.
    SQInteger top = -1;
    std::vector<ScriptValue> slots; // stack indices 1..top
    void* freeVariablePointer = nullptr;
    SQInteger vmState = -1;
};
// A global, because a native is a plain function pointer with no context through which to hand
// back what it saw.
Seen seen;

// Copies every slot from index 1 to the top. If the top is not user data, the get fails and
// freeVariablePointer stays null; otherwise its first pointer-sized bytes are the pointer that
// pushClosure stored.
Seen look(HSQUIRRELVM v) {
    Seen s;
    s.top = refhost_sq_gettop(v);
    for (SQInteger i = 1; i <= s.top; ++i) {
        s.slots.push_back(valueOf(stackSlot(v, i)));
    }
    SQUserPointer block = nullptr;
    if (refhost_sq_getuserdata(v, -1, &block, nullptr) == SQ_OK) {
        std::memcpy(&s.freeVariablePointer, block, sizeof(void*));
    }
    s.vmState = refhost_sq_getvmstate(v);
    return s;
}

// Returns 1, so only the top value, 42, is the result. The string pushed first is dropped with the
// rest of the native's frame: after the call the caller's stack holds 1000, the closure and 42,
// with no string.
SQInteger observeAndAnswer(HSQUIRRELVM v) {
    seen = look(v);
    refhost_sq_pushstring(v, "junk left below the result", -1);
    refhost_sq_pushinteger(v, 42);
    return 1;
}

// Returning 0 means no result: a caller that asks for one reads null, not 13.
SQInteger observeOnly(HSQUIRRELVM v) {
    seen = look(v);
    refhost_sq_pushinteger(v, 13); // pushed, but the native says it has no result
    return 0;
}

// The call that reached this native then returns SQ_ERROR, and sq_getlasterror pushes the message.
SQInteger failing(HSQUIRRELVM v) {
    return refhost_sq_throwerror(v, "native failed");
}

class SquirrelVmCallTest : public SquirrelVmTest {
protected:
    void SetUp() override {
        SquirrelVmTest::SetUp();
        seen = Seen{};
    }

    // Pushes a closure of `function` with one 8-byte user data free variable holding `pointer`.
    void pushClosure(SQFUNCTION function, void* pointer) {
        // The block receives sizeof pointer bytes. sq_newclosure with one free variable takes it
        // off the stack, so the net change is one closure pushed.
        void* block = refhost_sq_newuserdata(v, 8);
        std::memcpy(block, &pointer, sizeof pointer);
        refhost_sq_newclosure(v, function, 1);
    }
};

// Before the call the stack is 1000, closure, root table, 7, "arg" (top 5). The native sees root,
// 7, "arg" and then its user data at 4; afterwards the stack is 1000, closure, 42 (top 3).
TEST_F(SquirrelVmCallTest, NativeSeesEnvironmentArgumentsAndItsFreeVariableOnTop) {
    int marker = 0;
    refhost_sq_pushinteger(v, 1000); // something of the caller's below the call
    pushClosure(observeAndAnswer, &marker);
    ASSERT_EQ(refhost_sq_gettop(v), 2) << "sq_newclosure pops its free variable";
    refhost_sq_pushroottable(v);
    refhost_sq_pushinteger(v, 7);
    refhost_sq_pushstring(v, "arg", -1);

    // The parameter count of 3 includes the environment; the result is wanted and errors are not
    // raised.
    ASSERT_EQ(refhost_sq_call(v, 3, SQTrue, SQFalse), SQ_OK);

    ASSERT_EQ(seen.top, 4) << "environment, two arguments, one free variable";
    EXPECT_EQ(seen.slots[0].type, OT_TABLE);
    EXPECT_EQ(seen.slots[1], integerValue(7));
    EXPECT_EQ(seen.slots[2], stringValue("arg"));
    EXPECT_EQ(seen.slots[3].type, OT_USERDATA);
    EXPECT_EQ(seen.freeVariablePointer, &marker);
    EXPECT_EQ(seen.vmState, SQ_VMSTATE_RUNNING);

    // The arguments are gone, the closure stays and the result is pushed above it.
    ASSERT_EQ(refhost_sq_gettop(v), 3);
    EXPECT_EQ(valueOf(stackSlot(v, 1)), integerValue(1000));
    EXPECT_EQ(refhost_sq_gettype(v, 2), OT_NATIVECLOSURE);
    EXPECT_EQ(valueOf(stackSlot(v, 3)), integerValue(42));
    // A native run must restore the caller's base, or later index-based reads would land in the
    // native's frame.
    EXPECT_EQ(v->stackBase, 0) << "the caller's stack base is back";
    EXPECT_EQ(refhost_sq_getvmstate(v), SQ_VMSTATE_IDLE);
    refhost_sq_pop(v, 3);
}

struct ResultCase {
    SQFUNCTION function;
    SQBool retval;
    SQInteger expectedTop; // the closure, and the result when it was asked for
    ScriptValue expectedResult;
};

// A native's return count says whether it has a result; retval says whether the caller wants it.
TEST_F(SquirrelVmCallTest, ResultIsPushedOnlyWhenAskedFor) {
    // The four combinations of has-a-result and wants-a-result; the expected top is the closure
    // plus one if retval is set.
    const ResultCase cases[] = {
        {observeAndAnswer, SQTrue, 2, integerValue(42)},
        {observeAndAnswer, SQFalse, 1, nullValue()},
        {observeOnly, SQTrue, 2, nullValue()}, // no result reads as null
        {observeOnly, SQFalse, 1, nullValue()},
    };
    for (const ResultCase& c : cases) {
        // Each iteration starts from an empty stack, because settop(0) at the end clears what the
        // previous case left.
        pushClosure(c.function, nullptr);
        refhost_sq_pushroottable(v);
        refhost_sq_pushinteger(v, 1);
        ASSERT_EQ(refhost_sq_call(v, 2, c.retval, SQFalse), SQ_OK);
        ASSERT_EQ(refhost_sq_gettop(v), c.expectedTop);
        if (c.retval != SQFalse) {
            EXPECT_EQ(valueOf(stackSlot(v, -1)), c.expectedResult);
        }
        refhost_sq_settop(v, 0);
    }
}

TEST_F(SquirrelVmCallTest, FailingNativeReportsItsErrorAndCleansTheStack) {
    pushClosure(failing, nullptr);
    refhost_sq_pushroottable(v);
    refhost_sq_pushinteger(v, 1);
    EXPECT_EQ(refhost_sq_call(v, 2, SQTrue, SQFalse), SQ_ERROR);
    // The root table and the argument are gone even on failure; the caller must still pop the
    // closure itself.
    EXPECT_EQ(refhost_sq_gettop(v), 1) << "only the closure stays";
    refhost_sq_getlasterror(v);
    EXPECT_EQ(stringAt(-1), "native failed");
    refhost_sq_settop(v, 0);

    // Calling a non-closure also fails, and it leaves the called value in place, so top is 1
    // again.
    refhost_sq_pushinteger(v, 5); // not a function
    refhost_sq_pushroottable(v);
    EXPECT_EQ(refhost_sq_call(v, 1, SQTrue, SQFalse), SQ_ERROR);
    EXPECT_EQ(refhost_sq_gettop(v), 1);
    refhost_sq_poptop(v);
}

TEST_F(SquirrelVmCallTest, ErrorHandlerRunsOnlyWhenTheCallerRaisesErrors) {
    // Static, because a captureless lambda is needed to convert to SQFUNCTION. It is reset so a
    // repeated run of the test starts from zero.
    static int handled = 0;
    handled = 0;
    refhost_sq_newclosure(v, [](HSQUIRRELVM) -> SQInteger { ++handled; return 0; }, 0);
    // Pops the handler closure and installs it for this VM.
    refhost_sq_seterrorhandler(v);
    for (SQBool raise : {SQFalse, SQTrue}) {
        pushClosure(failing, nullptr);
        refhost_sq_pushroottable(v);
        // The first pass (raise false) must not reach the handler; only the second does, hence a
        // count of 1.
        EXPECT_EQ(refhost_sq_call(v, 1, SQFalse, raise), SQ_ERROR);
        refhost_sq_poptop(v);
    }
    EXPECT_EQ(handled, 1);
}

TEST_F(SquirrelVmCallTest, ParamsCheckRefusesWrongCountsAndTypes) {
    struct Case {
        SQInteger check;
        const char* typemask;
        std::vector<ScriptValue> arguments; // after the environment
        SQRESULT expected;
    };
    // A positive check demands exactly that many parameters including the environment, and a
    // negative one at least its magnitude: -3 with one argument gives 2 parameters and fails. In
    // the typemask each character stands for one parameter: 't' table, 'i' integer, 's' string,
    // '|' joins alternatives such as 's|n' (a float passes as 'n'), and '.' is any type.
    const Case cases[] = {
        {2, nullptr, {integerValue(1)}, SQ_OK},
        {2, nullptr, {}, SQ_ERROR},
        {-2, nullptr, {integerValue(1), integerValue(2)}, SQ_OK},
        {-3, nullptr, {integerValue(1)}, SQ_ERROR},
        {2, "ti", {integerValue(1)}, SQ_OK},
        {2, "ts", {integerValue(1)}, SQ_ERROR},
        {2, "ts|n", {floatValue(1)}, SQ_OK},
        {2, "t.", {nullValue()}, SQ_OK},
    };
    for (const Case& c : cases) {
        pushClosure(observeOnly, nullptr);
        ASSERT_EQ(refhost_sq_setparamscheck(v, c.check, c.typemask), SQ_OK);
        refhost_sq_pushroottable(v);
        for (const ScriptValue& argument : c.arguments) {
            pushValue(v, argument);
        }
        // Adds one for the root table pushed as the environment.
        const auto params = static_cast<SQInteger>(c.arguments.size()) + 1;
        EXPECT_EQ(refhost_sq_call(v, params, SQFalse, SQFalse), c.expected)
            << c.check << " " << (c.typemask != nullptr ? c.typemask : "");
        refhost_sq_settop(v, 0);
    }
}

// Level 0 of sq_stackinfos is the running native. Level 1 would be its caller, and there is none,
// because the call comes from C.
TEST_F(SquirrelVmCallTest, StackInfosNamesTheRunningNative) {
    static std::string name;
    static SQRESULT outer = SQ_OK;
    // Results go through statics, because the lambda cannot capture.
    refhost_sq_newclosure(v, [](HSQUIRRELVM vm) -> SQInteger {
        SQStackInfos infos{};
        refhost_sq_stackinfos(vm, 0, &infos);
        name = infos.funcname != nullptr ? infos.funcname : "";
        outer = refhost_sq_stackinfos(vm, 1, &infos);
        return 0;
    }, 0);
    ASSERT_EQ(refhost_sq_setnativeclosurename(v, -1, "probe"), SQ_OK);
    refhost_sq_pushroottable(v);
    ASSERT_EQ(refhost_sq_call(v, 1, SQFalse, SQFalse), SQ_OK);
    EXPECT_EQ(name, "probe");
    EXPECT_EQ(outer, SQ_ERROR) << "no script called the native";
    refhost_sq_poptop(v);
}

TEST_F(SquirrelVmCallTest, BoundEnvironmentReplacesTheCallersEnvironment) {
    pushClosure(observeOnly, nullptr);
    refhost_sq_newtable(v);
    // The stack is now closure, table, table copy; bindenv binds the closure at -3 to the copy on
    // top.
    refhost_sq_push(v, -1); // keeps the environment alive below
    ASSERT_EQ(refhost_sq_bindenv(v, -3), SQ_OK);
    ASSERT_EQ(refhost_sq_gettop(v), 3) << "the environment is popped, the bound closure pushed";
    refhost_sq_pushroottable(v);
    ASSERT_EQ(refhost_sq_call(v, 1, SQFalse, SQFalse), SQ_OK);
    ASSERT_EQ(seen.slots[0].type, OT_TABLE);
    // The bound table, not the root table pushed as the environment, arrives in slot 1.
    EXPECT_EQ(seen.slots[0].object.value, stackSlot(v, 2).value);

    // The binding is weak: once the environment is gone the closure runs with null.
    refhost_sq_remove(v, 2);
    // After the removal the bound closure sits at index 2 and is the one called.
    refhost_sq_pushroottable(v);
    ASSERT_EQ(refhost_sq_call(v, 1, SQFalse, SQFalse), SQ_OK);
    EXPECT_EQ(seen.slots[0], nullValue());
    refhost_sq_settop(v, 0);
}

// The loader's VM hook, step by step through the API, then a script call of the function it
// registered: the adapter finds the native in its free variable and the arguments from index 2.
SQInteger addNative(SQInteger a, SQInteger b) {
    return a + b;
}

// Free variables sit above the arguments, so the native pointer is at -1 and the arguments start
// at 2, since 1 is the environment. A failed sq_getinteger leaves its output at 0: with one
// argument, index 3 is the user data, so Add(5) gives 5 + 0 = 5.
SQInteger integerAdapter(HSQUIRRELVM v) {
    SQUserPointer block = nullptr;
    refhost_sq_getuserdata(v, -1, &block, nullptr);
    SQInteger (*native)(SQInteger, SQInteger) = nullptr;
    std::memcpy(&native, block, sizeof native);
    SQInteger a = 0;
    SQInteger b = 0;
    refhost_sq_getinteger(v, 2, &a);
    refhost_sq_getinteger(v, 3, &b);
    refhost_sq_pushinteger(v, native(a, b));
    return 1;
}

std::string textNativeSaw;
void textNative(const char* text) {
    textNativeSaw = text;
}

SQInteger textAdapter(HSQUIRRELVM v) {
    SQUserPointer block = nullptr;
    refhost_sq_getuserdata(v, -1, &block, nullptr);
    void (*native)(const char*) = nullptr;
    std::memcpy(&native, block, sizeof native);
    // sq_tostring pushes the argument's string form (0.5f becomes "0.5"), which is popped again
    // before returning 0, meaning no result.
    refhost_sq_tostring(v, 2);
    const SQChar* text = nullptr;
    refhost_sq_getstring(v, -1, &text);
    native(text);
    refhost_sq_pop(v, 1);
    return 0;
}

void registerLikeTheLoader(VM* v, const char* table, const char* name, SQFUNCTION adapter,
                           void* native) {
    HSQOBJECT tableHandle;
    refhost_sq_resetobject(&tableHandle);
    refhost_sq_pushroottable(v);
    refhost_sq_pushstring(v, table, -1);
    // If the key is missing the get fails and pushes nothing, so a new table takes the value's
    // place, keeping two entries to pop.
    if (refhost_sq_get(v, -2) < 0) {
        refhost_sq_newtable(v);
    }
    refhost_sq_getstackobj(v, -1, &tableHandle);
    // The added reference keeps the table alive across the pop of both stack entries until it is
    // stored in the root table.
    refhost_sq_addref(v, &tableHandle);
    refhost_sq_pop(v, 2);

    refhost_sq_pushobject(v, tableHandle);
    refhost_sq_pushstring(v, name, -1);
    void* block = refhost_sq_newuserdata(v, 8);
    std::memcpy(block, &native, sizeof native);
    refhost_sq_newclosure(v, adapter, 1);
    // sq_newslot pops the name and the closure, leaving the table, which the next pop removes.
    refhost_sq_newslot(v, -3, SQFalse);
    refhost_sq_pop(v, 1);

    HSQOBJECT rootHandle;
    refhost_sq_resetobject(&rootHandle);
    refhost_sq_pushroottable(v);
    refhost_sq_getstackobj(v, -1, &rootHandle);
    refhost_sq_addref(v, &rootHandle);
    refhost_sq_pop(v, 1);
    refhost_sq_pushobject(v, rootHandle);
    refhost_sq_pushstring(v, table, -1);
    refhost_sq_pushobject(v, tableHandle);
    // For an existing table this stores the same table again under its key; for a new one it adds
    // it to the root table.
    refhost_sq_newslot(v, -3, SQFalse);
    refhost_sq_pop(v, 1);
    // Releasing both handles returns the reference counts to what the stack and table slots alone
    // hold, which the test checks.
    refhost_sq_release(v, &rootHandle);
    refhost_sq_release(v, &tableHandle);
}

TEST_F(SquirrelVmCallTest, FunctionRegisteredLikeTheLoaderDoesRunsFromAScriptCall) {
    refhost_sq_pushroottable(v);
    // Saved so the test can show that registration's handles added no lasting reference to the
    // root table.
    const std::uint64_t rootCount = refCount(stackSlot(v, -1));
    refhost_sq_poptop(v);

    registerLikeTheLoader(v, "Maths", "Add", integerAdapter, reinterpret_cast<void*>(&addNative));
    registerLikeTheLoader(v, "Maths", "Print", textAdapter, reinterpret_cast<void*>(&textNative));
    ASSERT_EQ(refhost_sq_gettop(v), 0) << "registration leaves the stack as it was";

    const std::optional<Object> table = rootSlot(v, "Maths");
    ASSERT_TRUE(table.has_value());
    // Keys come back in insertion order.
    EXPECT_EQ(stringKeys(*table), (std::vector<std::string>{"Add", "Print"}));
    EXPECT_EQ(refCount(*table), 1u) << "only the root table holds it";
    const std::optional<NativeClosureView> add = nativeClosure(*rootSlot(v, "Maths", "Add"));
    ASSERT_TRUE(add.has_value());
    ASSERT_EQ(add->freeVariables.size(), 1u);
    // Only the closure holds the user data block once the stack is popped.
    EXPECT_EQ(refCount(add->freeVariables[0]), 1u);
    refhost_sq_pushroottable(v);
    EXPECT_EQ(refCount(stackSlot(v, -1)), rootCount) << "the root table's count is back";
    refhost_sq_poptop(v);

    const CallOutcome sum =
        callTableFunction(v, "Maths", "Add", {integerValue(20), integerValue(22)});
    EXPECT_EQ(sum.result, SQ_OK) << sum.error;
    EXPECT_EQ(sum.value, integerValue(42));

    // Too few arguments: index 3 then names the free variable, which is no integer.
    const CallOutcome partial = callTableFunction(v, "Maths", "Add", {integerValue(5)});
    EXPECT_EQ(partial.value, integerValue(5));

    const CallOutcome printed = callTableFunction(v, "Maths", "Print", {floatValue(0.5f)});
    EXPECT_EQ(printed.result, SQ_OK);
    EXPECT_EQ(printed.value, nullValue());
    EXPECT_EQ(textNativeSaw, "0.5");
    EXPECT_EQ(refhost_sq_gettop(v), 0);

    // A second run on the same VM finds the table and adds to it.
    registerLikeTheLoader(v, "Maths", "Add2", integerAdapter, reinterpret_cast<void*>(&addNative));
    // The second registration finds Maths through the get at the top of registerLikeTheLoader
    // instead of replacing it.
    EXPECT_EQ(stringKeys(*rootSlot(v, "Maths")),
              (std::vector<std::string>{"Add", "Print", "Add2"}));

    // An absent function name makes the call fail instead of running anything.
    EXPECT_EQ(callTableFunction(v, "Maths", "Missing", {}).result, SQ_ERROR);
}

} // namespace
} // namespace refhost::sq::test
