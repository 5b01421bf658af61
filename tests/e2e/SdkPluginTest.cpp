// A plug-in built from the installed SDK alone (tests/sdk/plugin) uses every operation of the
// loader interface and one export of each kind from its onLoad; here the host sees the results:
// its script functions, its cosave section across a save and a load, its flags and cells, the
// speed and frame-rate limit, and the host code it wrote.

#include "SaveTest.h"
#include "ScriptTest.h"

#include "FrameLoop.h"
#include "FrameTiming.h"
#include "HostMap.h"
#include "Image.h"
#include "Resources.h"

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
};

TEST_F(SdkPluginTest, LoadsAndReachesTheLogThroughTheSdk) {
    const auto log = game.logLines();
    EXPECT_EQ(countOf(log, infoLine("Plugin SdkPlugin 2.0.7 loaded.")), 1u);
    EXPECT_EQ(countOf(log, infoLine("SdkPlugin: resource dir " + resources::directory())), 1u)
        << "the plug-in's log line with what getResourceDir gave it";
    EXPECT_EQ(countOf(log, infoLine("HXZAModLoader initialized!")), 1u);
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
