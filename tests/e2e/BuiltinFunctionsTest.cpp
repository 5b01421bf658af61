// The loader's built-in script functions, called as a script calls them, one call after the
// other on one VM: flags and storage cells in the loader's named stores, scan values in the
// host's game state, and Debug.Log.

#include "SaveTest.h"
#include "ScriptTest.h"

#include <string>

namespace hxza::e2e {
namespace {

sq::ScriptValue s(const std::string& text) {
    return sq::stringValue(text);
}
sq::ScriptValue i(sq::SQInteger value) {
    return sq::integerValue(value);
}
sq::ScriptValue f(sq::SQFloat value) {
    return sq::floatValue(value);
}
sq::ScriptValue b(bool value) {
    return sq::boolValue(value);
}
const sq::ScriptValue none = sq::nullValue();

struct ScriptCall {
    const char* table;
    const char* function;
    std::vector<sq::ScriptValue> arguments;
    sq::ScriptValue result; // null for functions without one
};

const std::string name40 = "a-store-name-of-forty-characters-0123456";
const std::string prefix31 = name40.substr(0, 31);

// Calls in order; each row may rely on the rows above it.
const std::vector<ScriptCall> storeCalls = {
    // Flags: 0 to 1023; other bits change nothing, also not the bit they would wrap to.
    {"ModLoader", "GetFlag", {s("flags"), i(0)}, b(false)},
    {"ModLoader", "SetFlag", {s("flags"), i(1024)}, none},
    {"ModLoader", "GetFlag", {s("flags"), i(0)}, b(false)},
    {"ModLoader", "GetFlag", {s("flags"), i(1024)}, b(false)},
    {"ModLoader", "SetFlag", {s("flags"), i(-1)}, none},
    {"ModLoader", "GetFlag", {s("flags"), i(1023)}, b(false)},
    {"ModLoader", "SetFlag", {s("flags"), i(1023)}, none},
    {"ModLoader", "GetFlag", {s("flags"), i(1023)}, b(true)},
    {"ModLoader", "GetFlag", {s("flags"), i(1022)}, b(false)},
    {"ModLoader", "SetFlag", {s("flags"), i(0)}, none},
    {"ModLoader", "GetFlag", {s("flags"), i(0)}, b(true)},
    {"ModLoader", "ClearFlag", {s("flags"), i(0)}, none},
    {"ModLoader", "GetFlag", {s("flags"), i(0)}, b(false)},
    {"ModLoader", "GetFlag", {s("flags"), i(1023)}, b(true)},
    {"ModLoader", "GetFlag", {s("other flags"), i(1023)}, b(false)},
    // Storage cells: 0 to 255.
    {"ModLoader", "StorageSetInt", {s("cells"), i(255), i(-7)}, none},
    {"ModLoader", "StorageGetInt", {s("cells"), i(255)}, i(-7)},
    {"ModLoader", "StorageSetInt", {s("cells"), i(256), i(9)}, none},
    {"ModLoader", "StorageGetInt", {s("cells"), i(256)}, i(0)},
    {"ModLoader", "StorageGetInt", {s("cells"), i(0)}, i(0)},
    {"ModLoader", "StorageGetFloat", {s("cells"), i(256)}, f(0.0f)},
    // One cell, two readings: a float's bits read as an integer.
    {"ModLoader", "StorageSetFloat", {s("cells"), i(3), f(1.5f)}, none},
    {"ModLoader", "StorageGetInt", {s("cells"), i(3)}, i(0x3FC00000)},
    {"ModLoader", "StorageGetFloat", {s("cells"), i(3)}, f(1.5f)},
    // The low 32 bits of a value are stored and read back signed.
    {"ModLoader", "StorageSetInt", {s("cells"), i(4), i(1ll << 31)}, none},
    {"ModLoader", "StorageGetInt", {s("cells"), i(4)}, i(-2147483648ll)},
    {"ModLoader", "StorageSetInt", {s("cells"), i(5), i((1ll << 32) + 6)}, none},
    {"ModLoader", "StorageGetInt", {s("cells"), i(5)}, i(6)},
    // A name of 40 characters addresses the store of its first 31.
    {"ModLoader", "StorageSetInt", {s(name40), i(1), i(77)}, none},
    {"ModLoader", "StorageGetInt", {s(prefix31), i(1)}, i(77)},
    {"ModLoader", "SetFlag", {s(name40), i(5)}, none},
    {"ModLoader", "GetFlag", {s(prefix31), i(5)}, b(true)},
    // Missing or non-numeric arguments count as 0; a name that is no string is used as its text.
    {"ModLoader", "StorageSetInt", {s("cells"), s("abc"), i(11)}, none},
    {"ModLoader", "StorageGetInt", {s("cells"), i(0)}, i(11)},
    {"ModLoader", "StorageSetInt", {s("cells"), i(6), i(12)}, none},
    {"ModLoader", "StorageSetInt", {s("cells"), i(6)}, none},
    {"ModLoader", "StorageGetInt", {s("cells"), i(6)}, i(0)},
    {"ModLoader", "StorageSetFloat", {s("cells"), i(7), f(2.5f)}, none},
    {"ModLoader", "StorageSetFloat", {s("cells"), i(7), s("x")}, none},
    {"ModLoader", "StorageGetFloat", {s("cells"), i(7)}, f(0.0f)},
    {"ModLoader", "SetFlag", {s("flags")}, none},
    {"ModLoader", "GetFlag", {s("flags"), i(0)}, b(true)},
    {"ModLoader", "StorageSetInt", {i(12345), i(8), i(13)}, none},
    {"ModLoader", "StorageGetInt", {s("12345"), i(8)}, i(13)},
    {"ModLoader", "StorageGetInt", {}, i(0)},
};

// The second campaign is active; 5 exists only in the first campaign's map.
const std::vector<ScriptCall> scanCalls = {
    {"Zorblet", "GetScan", {i(1000)}, i(90)},
    {"Zorblet", "GetScan", {i((1ll << 32) + 1000)}, i(90)}, // only the low 32 bits are the id
    {"Zorblet", "GetScan", {i(5)}, i(0)},
    {"Zorblet", "GetScan", {i(-3)}, i(0)},
    {"Zorblet", "GetScan", {}, i(17)}, // no id: 0
    {"Zorblet", "AddScan", {i(1000), i(1000)}, none},
    {"Zorblet", "GetScan", {i(1000)}, i(200)},
    {"Zorblet", "AddScan", {i(1000), i(-1000)}, none},
    {"Zorblet", "GetScan", {i(1000)}, i(0)},
    {"Zorblet", "AddScan", {i(1000), i(30)}, none},
    {"Zorblet", "AddScan", {i(1000), i(-10)}, none},
    {"Zorblet", "GetScan", {i(1000)}, i(20)},
    {"Zorblet", "AddScan", {i(1000)}, none}, // no delta: 0
    {"Zorblet", "GetScan", {i(1000)}, i(20)},
    {"Zorblet", "SetScan", {i(1000), i(-5)}, none},
    {"Zorblet", "GetScan", {i(1000)}, i(200)},
    {"Zorblet", "SetScan", {i(1000), i(150)}, none},
    {"Zorblet", "GetScan", {i(1000)}, i(150)},
    {"Zorblet", "SetScan", {i(1000), i(201)}, none},
    {"Zorblet", "GetScan", {i(1000)}, i(200)},
    {"Zorblet", "SetScan", {i(1000), s("many")}, none},
    {"Zorblet", "GetScan", {i(1000)}, i(0)},
    {"Zorblet", "SetScan", {i(5), i(3)}, none},
    {"Zorblet", "AddScan", {i(5), i(3)}, none},
    {"Zorblet", "SetScan", {i(-3), i(3)}, none},
};

class BuiltinFunctionsTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        live::install();
        saves::install(game.folder() / "save");
        game.startLoader();
        v = scriptHost::createVM();
    }

    void run(const std::vector<ScriptCall>& calls) {
        for (std::size_t n = 0; n < calls.size(); ++n) {
            const ScriptCall& call = calls[n];
            SCOPED_TRACE("row " + std::to_string(n + 1) + ": " + call.table + "." + call.function);
            const sq::SQInteger top = v->top;
            const sq::CallOutcome outcome = sq::callTableFunction(v, call.table, call.function, call.arguments);
            EXPECT_EQ(outcome.result, 0) << outcome.error;
            EXPECT_EQ(outcome.value, call.result);
            EXPECT_EQ(v->top, top);
        }
    }

    sq::VM* v = nullptr;
};

TEST_F(BuiltinFunctionsTest, FlagsAndStorageCellsKeepTheirRanges) {
    run(storeCalls);
}

TEST_F(BuiltinFunctionsTest, ScansOfTheActiveCampaignStayWithin0To200) {
    live::setScan(live::ZA, 5, 60);
    live::setScan(live::ZA, 1000, 50);
    live::setScan(live::ZB, 1000, 90);
    live::setScan(live::ZB, 0, 17);
    live::setActiveCampaign(live::ZB);
    ASSERT_FALSE(live::scanValue(live::ZB, 5).has_value());
    ASSERT_FALSE(live::scanValue(live::ZB, -3).has_value());
    const auto firstCampaign = live::scans(live::ZA);
    auto secondCampaign = live::scans(live::ZB);

    run(scanCalls);

    EXPECT_EQ(live::scans(live::ZA), firstCampaign) << "the inactive campaign changed";
    secondCampaign[1000] = 0;
    EXPECT_EQ(live::scans(live::ZB), secondCampaign) << "ids were added or removed, or other values changed";
    EXPECT_EQ(live::problems(), std::vector<std::string>{});
}

// A missing text is "": the closure's own user data above the arguments is no argument.
TEST_F(BuiltinFunctionsTest, DebugLogPrintsPercentSignsAsTheyAre) {
    run({{"Debug", "Log", {s("100% %s %d %n")}, none}, {"Debug", "Log", {i(42)}, none}, {"Debug", "Log", {}, none}});
    const auto log = game.logLines();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
              (std::vector<std::string>{infoLine("[Squirrel] 100% %s %d %n"), infoLine("[Squirrel] 42"),
                                        infoLine("[Squirrel] ")}));
}

// A print function that throws (a plug-in's, say) fails Debug.Log inside the loader's adapter: the
// failure goes to the log, the script gets no result and no error, and the VM goes on.
void throwingPrint(sq::HSQUIRRELVM, const sq::SQChar*, ...) {
    throw std::runtime_error("print failed on purpose");
}

TEST_F(BuiltinFunctionsTest, AThrowingPrintFunctionFailsDebugLogIntoTheLog) {
    v->shared->print = &throwingPrint;
    run({{"Debug", "Log", {s("lost")}, none},
         {"ModLoader", "SetFlag", {s("after"), i(3)}, none},
         {"ModLoader", "GetFlag", {s("after"), i(3)}, b(true)}});
    EXPECT_EQ(countOf(game.logLines(),
                      errorLine("A script function failed: Debug.Log of HXZAModLoader: print failed on purpose")),
              1u);
}

// Every store function looks its store up before it checks the bit or index, so each one leaves
// its store behind, all zero, for the next save to keep. Without a store name it is the store "".
TEST_F(BuiltinFunctionsTest, EveryStoreFunctionCreatesItsStoreEvenOutOfRange) {
    run({
        {"ModLoader", "GetFlag", {}, b(false)},
        {"ModLoader", "StorageGetInt", {}, i(0)},
        {"ModLoader", "SetFlag", {s("set"), i(1024)}, none},
        {"ModLoader", "ClearFlag", {s("clear"), i(-1)}, none},
        {"ModLoader", "GetFlag", {s("get"), i(2000)}, b(false)},
        {"ModLoader", "StorageSetInt", {s("setInt"), i(256), i(1)}, none},
        {"ModLoader", "StorageSetFloat", {s("setFloat"), i(-1), f(1.0f)}, none},
        {"ModLoader", "StorageGetInt", {s("getInt"), i(300)}, i(0)},
        {"ModLoader", "StorageGetFloat", {s("getFloat"), i(256)}, f(0.0f)},
    });
    saves::save(1);
    const Cosave cosave = parseCosave(fileBytes(saves::file("cosave_0001.bin")));

    // Name order, byte by byte; each record is its name, zero-filled, then all zero.
    struct Stores {
        std::string section;
        std::size_t recordSize;
        std::vector<std::string> names;
    };
    const Stores expected[] = {
        {"customFlags", 160, {"", "clear", "get", "set"}},
        {"customWork", 1056, {"", "getFloat", "getInt", "setFloat", "setInt"}},
    };
    for (const auto& [section, recordSize, names] : expected) {
        SCOPED_TRACE(section);
        const auto found = std::find_if(cosave.sections.begin(), cosave.sections.end(),
                                        [&](const CosaveSection& entry) { return entry.name == section; });
        ASSERT_NE(found, cosave.sections.end());
        ASSERT_EQ(found->payload.size(), recordSize * names.size());
        for (std::size_t n = 0; n < names.size(); ++n) {
            Bytes record(recordSize, 0);
            std::copy(names[n].begin(), names[n].end(), record.begin());
            EXPECT_EQ(Bytes(found->payload.begin() + static_cast<std::ptrdiff_t>(n * recordSize),
                            found->payload.begin() + static_cast<std::ptrdiff_t>((n + 1) * recordSize)),
                      record)
                << names[n];
        }
    }
}

} // namespace
} // namespace hxza::e2e
