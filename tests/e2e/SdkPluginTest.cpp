// A plug-in built from the installed SDK alone (tests/sdk/plugin) uses every operation of the
// loader interface and one export of each kind from its onLoad; here the host sees the results:
// its script functions, its cosave section across a save and a load, its flags and cells, the
// speed and frame-rate limit, and the host code it wrote. It also uses each of the SDK's helpers:
// typed script functions, a versioned section, the save and load events and a named logger.

#include "SaveTest.h"
#include "ScriptTest.h"

#include "FrameLoop.h"
#include "FrameTiming.h"
#include "HostMap.h"
#include "Image.h"
#include "Resources.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace hxza::e2e {
namespace {

using namespace refhost;

constexpr const char* pluginFile = "SdkPlugin.dll";

class SdkPluginTest : public SaveTest {
protected:
    void prepareGameFolder() override {
        game.writeConfig("[Patches]\nSpeedup = 2.0\nFPSLimit = 100\n");
        installPlugin(game, pluginFile);
    }

    // An extern "C" function of the loaded plug-in.
    template <class Fn>
    static Fn pluginExport(const char* name) {
        return exported<Fn>(GetModuleHandleA(pluginFile), name);
    }
    static std::int64_t lastResult() { return pluginExport<std::int64_t (*)()>("sdkPluginLastResult")(); }
    static std::uint32_t savings() { return pluginExport<std::uint32_t (*)()>("sdkPluginSavings")(); }
    static std::int32_t versionRead() { return pluginExport<std::int32_t (*)()>("sdkPluginVersionRead")(); }
    static std::int32_t loadedSaw() { return pluginExport<std::int32_t (*)()>("sdkPluginLoadedSaw")(); }
};

// The payload of `name` in the cosave of `slot`, and where in the file it lies.
CosaveSection sectionOf(int slot, const std::string& name) {
    const Cosave cosave = parseCosave(fileBytes(saves::file(slotFiles(slot)[1])));
    const auto section = std::find_if(cosave.sections.begin(), cosave.sections.end(),
                                      [&](const CosaveSection& s) { return s.name == name; });
    return section != cosave.sections.end() ? *section : CosaveSection{"(none)", {}, 0};
}

TEST_F(SdkPluginTest, LoadsAndReachesTheLogThroughTheSdk) {
    const auto log = game.logLines();
    EXPECT_EQ(countOf(log, infoLine("Plugin SdkPlugin 2.0.7 loaded.")), 1u);
    EXPECT_EQ(countOf(log, infoLine("SdkPlugin: resource dir " + resources::directory())), 1u)
        << "the plug-in's log line with what getResourceDir gave it";
    EXPECT_EQ(countOf(log, infoLine("HXZAModLoader initialized!")), 1u);
    // hxza::Logger: named, formatted, and the debug line below the default level dropped.
    EXPECT_EQ(countOf(log, infoLine("[SdkPlugin] 6 script functions, section version 2, 100% typed {as promised}")),
              1u);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.find("dropped") != std::string::npos; }),
              0);
}

// Both registration forms, one adapter: the native comes from the closure's free variable, the
// operands from the script's arguments, a missing one counting as 0.
struct CallCase {
    const char* function;
    std::vector<sq::SQInteger> arguments;
    sq::SQInteger result;
};

TEST_F(SdkPluginTest, ScriptFunctionsReturnWhatTheirNativesCompute) {
    const CallCase cases[] = {
        {"Add", {6, 7}, 13},
        {"Mul", {6, 7}, 42},
        {"Add", {-5, 3}, -2},
        {"Mul", {-5, 3}, -15},
        {"Add", {9}, 9},
        {"Mul", {9}, 0},
    };
    sq::VM* v = scriptHost::createVM();
    for (const CallCase& c : cases) {
        std::vector<sq::ScriptValue> arguments;
        for (const sq::SQInteger argument : c.arguments) {
            arguments.push_back(sq::integerValue(argument));
        }
        const sq::CallOutcome outcome = sq::callTableFunction(v, "Sdk", c.function, arguments);
        EXPECT_EQ(outcome.result, 0) << c.function << ": " << outcome.error;
        EXPECT_EQ(outcome.value, sq::integerValue(c.result)) << c.function << " of " << c.arguments.size();
    }
}

// One call of an Sdk function and what it gives.
struct ScriptCallCase {
    const char* function;
    std::vector<sq::ScriptValue> arguments;
    sq::ScriptValue result;
};

// Makes each call in order in `v`; none raises a script error.
void expectResults(sq::VM* v, const std::vector<ScriptCallCase>& calls) {
    for (const ScriptCallCase& call : calls) {
        const sq::CallOutcome outcome = sq::callTableFunction(v, "Sdk", call.function, call.arguments);
        EXPECT_EQ(outcome.result, 0) << call.function << ": " << outcome.error;
        EXPECT_EQ(outcome.value, call.result) << call.function << " of " << call.arguments.size() << " arguments";
    }
}

// Natives bound with hxza::registerNative: each parameter type read from its argument, a missing
// argument (none passed, or fewer than the native takes) read as false, 0, 0.0 or "", the result
// pushed as its type. None of them raises a script error.
TEST_F(SdkPluginTest, TypedNativesReadEachParameterAndMissingOnesAsEmpty) {
    using sq::boolValue, sq::floatValue, sq::integerValue, sq::nullValue, sq::stringValue;
    sq::VM* v = scriptHost::createVM();
    expectResults(v, {
        {"Describe",
         {boolValue(true), integerValue(-7), integerValue(300), floatValue(2.5f), stringValue("view"), integerValue(42),
          nullValue()},
         stringValue("true -7 44 2.5 [view] [42] [null]")},
        {"Describe", {}, stringValue("false 0 0 0 [] [] []")},
        {"Describe", {integerValue(1), stringValue("no number")}, stringValue("true 0 0 0 [] [] []")},
        // the VM's floats are 32-bit: a script's 0.1 reaches a double as the nearest float
        {"Describe", {boolValue(false), integerValue(0), integerValue(0), floatValue(0.1f)},
         stringValue("false 0 0 0.10000000149011612 [] [] []")},
        {"Scale", {floatValue(1.25f)}, floatValue(2.5f)}, // HSQUIRRELVM takes no argument
        {"Scale", {}, floatValue(0.0f)},
        {"IsEven", {integerValue(7)}, boolValue(false)},
        {"IsEven", {integerValue(-4), integerValue(7)}, boolValue(true)}, // an extra argument is ignored
        {"IsEven", {}, boolValue(true)},
        {"Nothing", {}, nullValue()},
    });

    // A native that throws: logged, and the script carries on with null.
    const sq::CallOutcome failed = sq::callTableFunction(v, "Sdk", "Fail", {stringValue("on purpose")});
    EXPECT_EQ(failed.result, 0) << failed.error;
    EXPECT_EQ(failed.value, nullValue());
    EXPECT_EQ(game.logLines().back(),
              errorLine("A script function failed: Sdk.Fail of SdkPlugin (SdkPlugin.dll): on purpose"));
}

// Member functions with their object and lambdas that capture are bound in one line each; their
// state lives in the plug-in, so it carries from call to call and from VM to VM.
TEST_F(SdkPluginTest, NativesThatCarryStateKeepItFromCallToCall) {
    using sq::integerValue;
    sq::VM* v = scriptHost::createVM();
    expectResults(v, {
        {"TallyAdd", {integerValue(5)}, integerValue(5)},
        {"TallyAdd", {integerValue(-2)}, integerValue(3)},
        {"TallyAdd", {}, integerValue(3)}, // a missing step adds 0
        {"TallyTotal", {}, integerValue(3)},
        {"Scaled", {integerValue(7)}, integerValue(21)},
        {"Calls", {}, integerValue(1)},
        {"Calls", {}, integerValue(2)},
        {"Twice", {integerValue(21)}, integerValue(42)},
    });
    sq::VM* second = scriptHost::createVM();
    EXPECT_EQ(sq::callTableFunction(second, "Sdk", "TallyTotal", {}).value, integerValue(3));
    EXPECT_EQ(sq::callTableFunction(second, "Sdk", "Calls", {}).value, integerValue(3));
}

// hxza::Optional tells the three things apart that a plain parameter reads alike: no argument,
// null, and a value (0, or what a value of another type reads as).
TEST_F(SdkPluginTest, OptionalParametersTellMissingFromNullAndFromZero) {
    using sq::floatValue, sq::integerValue, sq::nullValue, sq::stringValue;
    expectResults(scriptHost::createVM(), {
        {"WhichNumber", {}, stringValue("missing")},
        {"WhichNumber", {nullValue()}, stringValue("null")},
        {"WhichNumber", {integerValue(0)}, stringValue("value [0]")},
        {"WhichNumber", {integerValue(-5)}, stringValue("value [-5]")},
        {"WhichNumber", {floatValue(2.5f)}, stringValue("value [2]")},
        {"WhichNumber", {stringValue("abc")}, stringValue("value [0]")},
        {"WhichText", {}, stringValue("missing")},
        {"WhichText", {nullValue()}, stringValue("null")},
        {"WhichText", {stringValue("")}, stringValue("value []")},
        {"WhichText", {integerValue(42)}, stringValue("value [42]")},
        {"Need", {integerValue(7)}, integerValue(7)},
    });
}

// A native that throws, of any kind, is logged with its table and name and the plug-in that
// registered it; the script gets null and goes on.
TEST_F(SdkPluginTest, AFailingNativeIsLoggedWithItsNameAndItsPlugin) {
    const struct {
        const char* function;
        std::vector<sq::ScriptValue> arguments;
        const char* logged;
    } failures[] = {
        {"Fail", {sq::stringValue("plain function")}, "Sdk.Fail of SdkPlugin (SdkPlugin.dll): plain function"},
        {"FailLater", {}, "Sdk.FailLater of SdkPlugin (SdkPlugin.dll): failed later"},
        {"Need", {}, "Sdk.Need of SdkPlugin (SdkPlugin.dll): bad optional access"},
        {"Need", {sq::nullValue()}, "Sdk.Need of SdkPlugin (SdkPlugin.dll): bad optional access"},
    };
    sq::VM* v = scriptHost::createVM();
    for (const auto& failure : failures) {
        const sq::CallOutcome outcome = sq::callTableFunction(v, "Sdk", failure.function, failure.arguments);
        EXPECT_EQ(outcome.result, 0) << failure.function << ": " << outcome.error;
        EXPECT_EQ(outcome.value, sq::nullValue()) << failure.function;
        EXPECT_EQ(game.logLines().back(), errorLine(std::string("A script function failed: ") + failure.logged));
    }
}

// The versioned section holds the number of saves its saving callback counted before each save;
// a load runs the reader of the payload's version, then the loaded callback. A newer version it
// cannot read is kept and saved again unchanged.
TEST_F(SdkPluginTest, VersionedSectionAndEventsGoWithEachSave) {
    ASSERT_EQ(saves::save(1).result, gamemap::saveSucceeded);
    ASSERT_EQ(saves::save(2).result, gamemap::saveSucceeded);
    EXPECT_EQ(savings(), 2u);
    EXPECT_EQ(sectionOf(1, "sdkVersioned").payload, (Bytes{2, 0, 0, 0, 1, 0, 0, 0})) << "version 2, then the count";
    EXPECT_EQ(sectionOf(2, "sdkVersioned").payload, (Bytes{2, 0, 0, 0, 2, 0, 0, 0}));

    ASSERT_EQ(saves::load(1).result, gamemap::loadSucceeded);
    EXPECT_EQ(versionRead(), 2);
    EXPECT_EQ(savings(), 1u);
    EXPECT_EQ(loadedSaw(), 2) << "the loaded callback runs after the section's reader";

    // The same save as an earlier release of the plug-in wrote it, and as a later one did.
    const std::filesystem::path cosave1 = saves::file(slotFiles(1)[1]);
    const CosaveSection section = sectionOf(1, "sdkVersioned");
    Bytes file = fileBytes(cosave1);
    const struct {
        std::uint8_t version;
        std::int32_t read;
    } versions[] = {{1, 1}, {3, 0}};
    for (const auto& [version, read] : versions) {
        file[section.offset] = version;
        writeBytes(cosave1, file);
        ASSERT_EQ(saves::load(1).result, gamemap::loadSucceeded);
        EXPECT_EQ(versionRead(), read) << "version " << int(version);
        EXPECT_EQ(loadedSaw(), read);
    }
    EXPECT_EQ(game.logLines().back(),
              "[ warning] Cosave section 'sdkVersioned': version 3 is newer than this plug-in reads (up to 2); it is "
              "kept unchanged and saved again as it is until another save is loaded");
    ASSERT_EQ(saves::save(5).result, gamemap::saveSucceeded);
    EXPECT_EQ(sectionOf(5, "sdkVersioned").payload, (Bytes{3, 0, 0, 0, 1, 0, 0, 0})) << "the newer payload, unchanged";
}

// A saving callback that throws fails that save: the slot keeps its previous files, and the next
// save goes through.
TEST_F(SdkPluginTest, AThrowingSavingCallbackRefusesThatSave) {
    ASSERT_EQ(saves::save(1).result, gamemap::saveSucceeded);
    const std::vector<Bytes> before = slotFileBytes(1);
    sq::VM* v = scriptHost::createVM();
    ASSERT_EQ(sq::callTableFunction(v, "Sdk", "FailSaving", {sq::boolValue(true)}).result, 0);

    EXPECT_EQ(saves::save(1).result, gamemap::saveFailed);
    EXPECT_EQ(slotFileBytes(1), before);
    EXPECT_EQ(countOf(game.logLines(),
                      errorLine("The saving callback of SdkPlugin (SdkPlugin.dll) failed: saving refused on purpose")),
              1u);

    ASSERT_EQ(saves::save(1).result, gamemap::saveSucceeded);
    EXPECT_EQ(sectionOf(1, "sdkVersioned").payload, (Bytes{2, 0, 0, 0, 2, 0, 0, 0}));
}

// The section holds the last result; a load hands back the bytes of the save it loads, not what
// the plug-in holds at the time.
TEST_F(SdkPluginTest, SectionBytesComeBackWithTheirSave) {
    sq::VM* v = scriptHost::createVM();
    ASSERT_EQ(sq::callTableFunction(v, "Sdk", "Add", {sq::integerValue(6), sq::integerValue(7)}).result, 0);
    ASSERT_EQ(saves::save(3).result, gamemap::saveSucceeded);
    ASSERT_EQ(sq::callTableFunction(v, "Sdk", "Mul", {sq::integerValue(6), sq::integerValue(7)}).result, 0);
    ASSERT_EQ(saves::save(4).result, gamemap::saveSucceeded);
    ASSERT_EQ(lastResult(), 42);

    const Cosave cosave = parseCosave(fileBytes(saves::file("cosave_0003.bin")));
    const auto section = std::find_if(cosave.sections.begin(), cosave.sections.end(),
                                      [](const CosaveSection& s) { return s.name == "sdkPlugin"; });
    ASSERT_NE(section, cosave.sections.end());
    EXPECT_EQ(section->payload, (Bytes{13, 0, 0, 0, 0, 0, 0, 0}));

    ASSERT_EQ(saves::load(3).result, gamemap::loadSucceeded);
    EXPECT_EQ(lastResult(), 13);
    ASSERT_EQ(saves::load(4).result, gamemap::loadSucceeded);
    EXPECT_EQ(lastResult(), 42);
}

// What the plug-in wrote into its stores is what scripts read from the stores of the same name,
// before and after a save and a load.
TEST_F(SdkPluginTest, ScriptsSeeTheFlagAndCellsItWrote) {
    struct Read {
        const char* function;
        sq::SQInteger index;
        sq::ScriptValue value;
    };
    const Read reads[] = {
        {"GetFlag", 37, sq::boolValue(true)},
        {"GetFlag", 36, sq::boolValue(false)},
        {"GetFlag", 38, sq::boolValue(false)},
        {"StorageGetInt", 3, sq::integerValue(1234)},
        {"StorageGetFloat", 4, sq::floatValue(2.5f)},
        {"StorageGetInt", 5, sq::integerValue(0)},
    };
    sq::VM* v = scriptHost::createVM();
    const auto expectReads = [&](const char* when) {
        for (const Read& read : reads) {
            const sq::CallOutcome outcome = sq::callTableFunction(
                v, "ModLoader", read.function, {sq::stringValue("sdkPlugin"), sq::integerValue(read.index)});
            EXPECT_EQ(outcome.value, read.value) << when << ": " << read.function << " " << read.index;
        }
    };
    expectReads("after start-up");
    ASSERT_EQ(saves::save(1).result, gamemap::saveSucceeded);
    ASSERT_EQ(saves::load(1).result, gamemap::loadSucceeded);
    expectReads("after a save and a load");
}

// The plug-in set the speed to 1.5 times and the limit to 44 more than the configuration's.
TEST_F(SdkPluginTest, HostRunsAtTheSpeedAndFrameRateLimitItSet) {
    EXPECT_EQ(frameTiming::targetFrameRate(), 144) << "the limit reaches the host at once";

    frameLoop::setMeasuredDelta(0.0125f);
    frameLoop::setUseTargetDelta(false);
    EXPECT_EQ(frameLoop::runFrame().scaledDelta, 3.0f * 0.0125f);

    frameLoop::requestTargetFps(60);
    EXPECT_EQ(frameTiming::targetFrameRate(), 144);
    frameLoop::requestTargetFps(30);
    EXPECT_EQ(frameTiming::targetFrameRate(), 30);
}

// Host code the plug-in wrote at a spare host offset with patchBytes (from parseByteArray),
// redirectJump and redirectCall, then run as the host would run it.
TEST_F(SdkPluginTest, ItsPrimitivesChangedTheHostImage) {
    EXPECT_EQ(pluginExport<const void* (*)()>("sdkPluginBase")(), image::base());
    const HostOffset site = pluginExport<std::uint64_t (*)()>("sdkPluginSite")();
    ASSERT_GE(site, map::spareBegin);
    ASSERT_LE(site + 0x30, map::spareEnd);

    EXPECT_EQ(image::readBytes(site, 3), (Bytes{0x90, 0x90, 0xC3}));
    // Stubs: 48 B8 imm64 (mov rax, target), then FF E0 (jmp rax) or FF D0 (call rax).
    EXPECT_EQ(image::readBytes(site + 0x10, 2), (Bytes{0x48, 0xB8}));
    EXPECT_EQ(image::readBytes(site + 0x10 + 10, 2), (Bytes{0xFF, 0xE0}));
    EXPECT_EQ(image::readBytes(site + 0x20, 2), (Bytes{0x48, 0xB8}));
    EXPECT_EQ(image::readBytes(site + 0x20 + 10, 3), (Bytes{0xFF, 0xD0, 0xC3}));

    // The jump stub hands the host's argument to the plug-in's function and its result back.
    EXPECT_EQ(image::routine<std::int64_t (*)(std::int64_t)>(site + 0x10)(5), 16);
    // The call stub runs the plug-in's function, then the host code after it (here a return).
    const auto runs = pluginExport<std::int32_t (*)()>("sdkPluginCallTargetRuns");
    ASSERT_EQ(runs(), 0);
    image::routine<void (*)()>(site + 0x20)();
    EXPECT_EQ(runs(), 1);
}

} // namespace
} // namespace hxza::e2e
