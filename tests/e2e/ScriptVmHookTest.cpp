// The host creates its Squirrel VM and reaches the VM-created site: the loader's hook fills the
// VM with every registered script function and routes the VM's print output into the log.

#include "ScriptTest.h"

#include <string>

namespace hxza::e2e {
namespace {

class ScriptVmHookTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        game.writeConfig("[ModLoader]\nlogLevel = 1\n");
    }

    // Every built-in function is a native closure with one free variable: 8 bytes of user data.
    static void expectBuiltins(sq::VM* v) {
        for (const BuiltinTable& table : builtinTables()) {
            for (const std::string& function : table.functions) {
                SCOPED_TRACE(std::string(table.name) + "." + function);
                const auto slot = sq::rootSlot(v, table.name, function);
                ASSERT_TRUE(slot.has_value());
                const auto closure = sq::nativeClosure(*slot);
                ASSERT_TRUE(closure.has_value());
                ASSERT_EQ(closure->freeVariables.size(), 1u);
                sq::SQUnsignedInteger size = 0;
                EXPECT_NE(sq::userData(closure->freeVariables[0], &size), nullptr);
                EXPECT_EQ(size, 8u);
            }
        }
    }
};

// The VM's root table. The VM holds it, so the object stays valid after the pop.
sq::Object rootTable(sq::VM* v) {
    refhost_sq_pushroottable(v);
    const sq::Object root = sq::stackSlot(v, -1);
    refhost_sq_pop(v, 1);
    return root;
}

TEST_F(ScriptVmHookTest, FillsTheNewVmAndKeepsWhatTheHostPutThere) {
    // Before the loader starts, the host's own code runs at the site.
    sq::VM* early = scriptHost::createVM();
    EXPECT_EQ(scriptHost::hostCodeRuns(), 1u);
    EXPECT_TRUE(sq::rootSlot(early, scriptHost::hostCodeMark).has_value());
    EXPECT_FALSE(sq::rootSlot(early, "Debug").has_value());

    game.startLoader();

    // The host has a ModLoader table of its own and values on the stack by then.
    sq::Object hostTable{};
    sq::SQInteger top = 0;
    std::uint64_t rootCount = 0;
    sq::VM* v = scriptHost::createVM([&](sq::VM* vm) {
        refhost_sq_pushroottable(vm);
        refhost_sq_pushstring(vm, "ModLoader", -1);
        refhost_sq_newtable(vm);
        refhost_sq_pushstring(vm, "HostValue", -1);
        refhost_sq_pushinteger(vm, 42);
        refhost_sq_newslot(vm, -3, sq::SQFalse);
        hostTable = sq::stackSlot(vm, -1);
        refhost_sq_newslot(vm, -3, sq::SQFalse);
        refhost_sq_pop(vm, 1);
        sq::pushValue(vm, sq::integerValue(5));
        sq::pushValue(vm, sq::stringValue("kept"));
        top = vm->top;
        rootCount = sq::refCount(rootTable(vm));
    });

    EXPECT_EQ(scriptHost::hostCodeRuns(), 1u) << "the host's own code ran although the loader redirected it";
    EXPECT_FALSE(sq::rootSlot(v, scriptHost::hostCodeMark).has_value());
    expectBuiltins(v);

    // The host's table was filled, not replaced, and holds no extra reference afterwards.
    const auto modLoaderTable = sq::rootSlot(v, "ModLoader");
    ASSERT_TRUE(modLoaderTable.has_value());
    EXPECT_EQ(*modLoaderTable, hostTable);
    EXPECT_EQ(sq::valueOf(*sq::rootSlot(v, "ModLoader", "HostValue")), sq::integerValue(42));
    std::vector<std::string> keys = {"HostValue"};
    keys.insert(keys.end(), builtinTables()[2].functions.begin(), builtinTables()[2].functions.end());
    EXPECT_EQ(sq::stringKeys(hostTable), keys);
    EXPECT_EQ(sq::refCount(hostTable), 1u);
    EXPECT_EQ(sq::refCount(*sq::rootSlot(v, "Debug")), 1u);
    EXPECT_EQ(sq::refCount(rootTable(v)), rootCount) << "the hook kept a reference to the root table";

    // The stack as the host left it.
    EXPECT_EQ(v->top, top);
    EXPECT_EQ(sq::valueOf(sq::stackSlot(v, -2)), sq::integerValue(5));
    EXPECT_EQ(sq::valueOf(sq::stackSlot(v, -1)), sq::stringValue("kept"));

    const auto log = game.logLines();
    EXPECT_EQ(countOf(log, debugLine("Modifying table 'ModLoader'.")), 1u);
    EXPECT_EQ(countOf(log, debugLine("Creating table table 'Debug'.")), 1u);
    EXPECT_EQ(countOf(log, debugLine("Creating table table 'Zorblet'.")), 1u);
    EXPECT_EQ(countOf(log, debugLine("Creating table table 'ModLoader'.")), 0u);
    for (const BuiltinTable& table : builtinTables()) {
        for (const std::string& function : table.functions) {
            EXPECT_EQ(countOf(log, debugLine("Function '" + std::string(table.name) + "." + function + "' added")), 1u)
                << table.name << "." << function;
        }
    }
}

TEST_F(ScriptVmHookTest, ScriptPrintsReachTheLogCutTo1023Characters) {
    game.startLoader();
    sq::VM* v = scriptHost::createVM();
    ASSERT_NE(v->shared->print, nullptr);

    const std::string longText = std::string(1023, 'a') + "bcd";
    sq::scriptPrint(v, "hello 100% %d");
    sq::scriptPrint(v, longText.c_str());

    const auto log = game.logLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], infoLine("[Squirrel] hello 100% %d"));
    EXPECT_EQ(log.back(), infoLine("[Squirrel] " + std::string(1023, 'a')));
}

TEST_F(ScriptVmHookTest, EverySecondVmReceivesEverythingAgain) {
    game.startLoader();
    sq::VM* first = scriptHost::createVM();
    sq::VM* second = scriptHost::createVM();

    expectBuiltins(first);
    expectBuiltins(second);
    EXPECT_NE(second->shared->print, nullptr);
    const auto log = game.logLines();
    for (const BuiltinTable& table : builtinTables()) {
        EXPECT_EQ(countOf(log, debugLine("Creating table table '" + std::string(table.name) + "'.")), 2u) << table.name;
    }
    EXPECT_EQ(countOf(log, debugLine("Function 'ModLoader.StorageGetFloat' added")), 2u);
}

// A plug-in registers T.f twice: both registrations stay, both closures are made in order, and
// the later one holds the slot.
TEST_F(ScriptVmHookTest, TheLaterOfTwoRegistrationsOfOneNameHoldsTheSlot) {
    installPlugin(game, "DuplicateFunctionPlugin.dll");
    game.startLoader();
    sq::forgetCalls();
    sq::VM* v = scriptHost::createVM();

    EXPECT_EQ(sq::lastCall("sq_newclosure").calls, 11u + 2u);
    const sq::CallOutcome outcome = sq::callTableFunction(v, "T", "f", {});
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.value, sq::integerValue(2));
    EXPECT_EQ(sq::stringKeys(*sq::rootSlot(v, "T")), std::vector<std::string>{"f"});
    const auto log = game.logLines();
    EXPECT_EQ(countOf(log, infoLine("Function this.T.f registered")), 2u);
    EXPECT_EQ(countOf(log, debugLine("Function 'T.f' added")), 2u);
}

} // namespace
} // namespace hxza::e2e
