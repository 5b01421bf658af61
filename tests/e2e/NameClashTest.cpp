// Two plug-ins (ClashA and ClashB, tests/plugins/ClashPlugin.cpp) register the same script
// functions and cosave sections as each other and as the loader. Nothing is refused or lost
// silently: the first registration of a section stays, and a later one is an error naming both
// and whose data goes unsaved; the later registration of a script function is the one scripts
// call, with a warning naming both. A plug-in can ask who holds a section name, and the SDK's
// versioned section says through the plug-in's logger that its registration did not take.

#include "SaveTest.h"
#include "ScriptTest.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace hxza::e2e {
namespace {

class NameClashTest : public SaveTest {
protected:
    void prepareGameFolder() override {
        installPlugin(game, "ClashA.dll");
        installPlugin(game, "ClashB.dll");
    }

    // The plug-ins in the order they loaded (the plugins folder's listing order).
    void SetUp() override {
        SaveTest::SetUp();
        const auto log = game.logLines();
        const bool aFirst = indexOf(log, infoLine("Plugin ClashA 1.0.0 loaded.")) <
                            indexOf(log, infoLine("Plugin ClashB 1.0.0 loaded."));
        first = aFirst ? "ClashA" : "ClashB";
        second = aFirst ? "ClashB" : "ClashA";
    }

    std::string named(const std::string& plugin) const { return plugin + " (" + plugin + ".dll)"; }

    std::string first;
    std::string second;
};

std::string warningLine(const std::string& text) {
    return "[ warning] " + text;
}

std::string sectionTwice(const std::string& name, const std::string& before, const std::string& after) {
    return errorLine("Cosave section '" + name + "' is registered twice, by " + before + " and then by " + after +
                     ": the first registration stays; the data of " + after + " in it is neither saved nor loaded.");
}

std::string functionTwice(const std::string& function, const std::string& before, const std::string& after) {
    return warningLine("Script function " + function + " is registered twice, by " + before + " and then by " +
                       after + ": scripts call the later one.");
}

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST_F(NameClashTest, EveryClashIsAWarningNamingBothAndTheRuleDecides) {
    const std::string loader = "HXZAModLoader";
    sq::VM* v = scriptHost::createVM();
    ASSERT_EQ(sq::callTableFunction(v, "Clash", "RegisterLate", {}).result, 0);

    // In the order of the registrations.
    const std::vector<std::string> warnings = {
        sectionTwice("customFlags", loader, named(first)),
        functionTwice("Debug.Log", loader, named(first)),
        // while getPlugin runs, the plug-in is known by its file only
        sectionTwice("fromGetPlugin", first + ".dll", second + ".dll"),
        sectionTwice("shared", named(first), named(second)),
        sectionTwice("customFlags", loader, named(second)),
        // names are compared as they are saved: the first 23 bytes
        errorLine("Cosave section 'clashSectionCutTo23Bytes-" + second + "' of " + named(second) +
                  " is saved as 'clashSectionCutTo23Byte', as is 'clashSectionCutTo23Bytes-" + first + "' of " +
                  named(first) + ": the first registration stays; the data of " + named(second) +
                  " in it is neither saved nor loaded."),
        functionTwice("Clash.Which", named(first), named(second)),
        functionTwice("Debug.Log", named(first), named(second)),
        functionTwice("Clash.RegisterLate", named(first), named(second)),
        functionTwice("Clash.Holder", named(first), named(second)),
        // the SDK's helper asks first and says so through the plug-in's logger, then the loader
        errorLine("[" + second + "] Cosave section 'versionedShared': the name is registered already by " +
                  named(first) + ", so this plug-in's data in it is neither saved nor loaded; choose another name"),
        sectionTwice("versionedShared", named(first), named(second)),
        // after start-up, a registration is known by the module it comes from
        functionTwice("ModLoader.GetFlag", loader, named(second)),
        sectionTwice("seenData", loader, named(second)),
    };
    const auto log = game.logLines();
    std::vector<std::string> logged;
    std::copy_if(log.begin(), log.end(), std::back_inserter(logged), [](const std::string& line) {
        return line.find("registered twice") != std::string::npos || line.find("is saved as") != std::string::npos ||
               line.find("registered already") != std::string::npos;
    });
    EXPECT_EQ(logged, warnings);

    // Scripts call the later registration of a function.
    const struct {
        const char* table;
        const char* function;
        std::string result;
    } calls[] = {
        {"Clash", "Which", second},
        {"Debug", "Log", second},
        {"ModLoader", "GetFlag", second},
    };
    sq::VM* later = scriptHost::createVM();
    for (const auto& call : calls) {
        EXPECT_EQ(sq::callTableFunction(later, call.table, call.function, {}).value, sq::stringValue(call.result))
            << call.table << "." << call.function;
    }

    // Who holds a name, as a plug-in asks: the registrant as the log names it, and its length.
    const struct {
        const char* section;
        std::string holder;
    } holders[] = {
        {"shared", named(first) + " (" + std::to_string(named(first).size()) + ")"},
        {"clashSectionCutTo23Bytes-anything", named(first) + " (" + std::to_string(named(first).size()) + ")"},
        {"seenData", "HXZAModLoader (13)"},
        {"slotBinding", "HXZAModLoader (13)"},
        {"nobodysSection", "nobody"},
    };
    for (const auto& row : holders) {
        EXPECT_EQ(sq::callTableFunction(later, "Clash", "Holder", {sq::stringValue(row.section)}).value,
                  sq::stringValue(row.holder))
            << row.section;
    }

    // The first registration of a section writes it: a plug-in's writes its name.
    ASSERT_EQ(saves::save(1).result, gamemap::saveSucceeded);
    const Cosave cosave = parseCosave(fileBytes(saves::file("cosave_0001.bin")));
    const struct {
        const char* section;
        std::string writer;
    } sections[] = {
        {"fromGetPlugin", first},
        {"shared", first},
        {"clashSectionCutTo23Byte", first},
        {"customFlags", loader},
        {"seenData", loader},
        {"versionedShared", first},
    };
    for (const auto& expected : sections) {
        std::vector<std::string> writers;
        for (const CosaveSection& section : cosave.sections) {
            if (section.name == expected.section) {
                // The versioned section's payload has its 4-byte version first.
                const std::size_t skip =
                    section.name == "versionedShared" ? std::min<std::size_t>(4, section.payload.size()) : 0;
                const Bytes text(section.payload.begin() + static_cast<std::ptrdiff_t>(skip), section.payload.end());
                const bool plugin = text == bytesOf(first) || text == bytesOf(second);
                writers.push_back(plugin ? std::string(text.begin(), text.end()) : loader);
            }
        }
        EXPECT_EQ(writers, std::vector<std::string>{expected.writer}) << expected.section;
    }
}

} // namespace
} // namespace hxza::e2e
