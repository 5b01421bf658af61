// The host accessor exports, called as a plug-in calls them: each reaches its host routine or
// global with the caller's arguments and hands back the host's result, both unchanged.

#include "Exported.h"
#include "LoaderTest.h"

#include "AccessorMap.h"
#include "HostRoutines.h"
#include "Image.h"
#include "Resources.h"

#include <HXZAModLoader/HostAccessors.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

namespace hxza::e2e {
namespace {

using namespace refhost;
using hostRoutines::bits;

// Reinterprets an export's address as the function pointer type Fn, so each case calls the export
// with the parameter types a plug-in would use; the address is not checked for null here.
template <class Fn>
Fn as(void* address) {
    return reinterpret_cast<Fn>(address);
}

// Keeps the low `width` bits of a register value. A width of 64 or more returns the value whole,
// because shifting a 64-bit one by 64 would be undefined. For example, lowBits(0xA5A5A5A5FFFFFF85,
// 32) gives 0xFFFFFF85, and width 0 gives 0, so any result of a void export compares equal.
std::uint64_t lowBits(std::uint64_t value, unsigned width) {
    return width >= 64 ? value : value & ((std::uint64_t{1} << width) - 1);
}

// Recognisable pointers that only the caller and the host look at, never dereferenced.
const auto zorblet = reinterpret_cast<ZorbletContext*>(0x00007E5700001000);
const auto saveBuffer = reinterpret_cast<void*>(0x00007E5700002000);
const auto timeStamp = reinterpret_cast<double*>(0x00007E5700003000);
const auto readHandle = reinterpret_cast<quorvantile::vfs::ReadHandle*>(0x00007E5700004000);
const auto fileData = reinterpret_cast<const void*>(0x00007E5700005000);
const auto resourceManager = reinterpret_cast<void*>(0x00007E5700006000);

// The routine is checked for the buffer's address, not its contents. In the table, unary + decays
// each array to a pointer before bits takes it.
char saveDirBuffer[260];
const char archiveName[] = "mods/override";
// The host records the string it receives in calls[0].text, which a case compares when its text
// field is set.
const char procName[] = "glGenBuffers";
const char filePath[] = "save/slot1.dat";

// What a host routine must find in one argument register: its low `width` bits.
struct Seen {
    // The expected bits, already masked to `width`.
    std::uint64_t value;
    // The default of 64 compares the whole register.
    unsigned width = 64;
};

// A row for an export that returns nothing has resultWidth 0 and a call lambda that yields 0
// through the comma operator. Such a row checks only the routine reached and its arguments.
struct ForwardCase {
    const char* name;
    const char* symbol;
    HostOffset routine;                // the host routine that must run
    std::uint64_t hostResult;          // the pattern it returns
    std::uint64_t (*call)(void* fn);   // calls the export with this case's arguments
    std::vector<Seen> seen;            // the routine's arguments as it must see them
    unsigned resultWidth;              // bits of the result the export's type carries
    const char* text = nullptr;        // the name or path the routine must be given
};

// Lets googletest print a parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const ForwardCase& c, std::ostream* out) {
    *out << c.name;
}

// The garbage above a narrow argument is the caller's to leave (Microsoft x64 convention); the
// export must hand the host the value alone.
const ForwardCase forwardCases[] = {
    {"getGameContext", "_ZN4hxza14getGameContextEv", map::getGameContextRoutine, 0x00007E570000A010,
     [](void* f) { return bits(as<decltype(&getGameContext)>(f)()); }, {}, 64},
    {"getTavrolenMap", "_ZN4hxza14getTavrolenMapEv", map::getTavrolenMapRoutine, 0x00007E570000A020,
     [](void* f) { return bits(as<decltype(&getTavrolenMap)>(f)()); }, {}, 64},
    {"getSeenData", "_ZN4hxza11getSeenDataEv", map::getSeenDataRoutine, 0x00007E570000A030,
     [](void* f) { return bits(as<decltype(&getSeenData)>(f)()); }, {}, 64},
    {"getSoundStruct", "_ZN4hxza14getSoundStructEv", map::getSoundStructRoutine, 0x00007E570000A040,
     [](void* f) { return bits(as<decltype(&getSoundStruct)>(f)()); }, {}, 64},
    {"setScanData", "_ZN4hxza11setScanDataEPNS_14ZorbletContextEit", map::setScanDataRoutine, 0x00007E570000A050,
     [](void* f) {
         using Wide = ScanData* (*)(ZorbletContext*, std::uint64_t, std::uint64_t);
         // Calls setScanData through a type that widens its int and unsigned short parameters to
         // 64 bits, with 0xA5 filler above them. The host must see 0xFFFFFF85 in the low 32 bits
         // of the second argument. It must see 0x0000FFFF in the third, so the short's upper 16
         // bits within those 32 must arrive as zero.
         return bits(as<Wide>(f)(zorblet, 0xA5A5A5A5FFFFFF85, 0xA5A5A5A5A5A5FFFF));
     },
     {{bits(zorblet)}, {0xFFFFFF85, 32}, {0x0000FFFF, 32}}, 64},
    {"getSaveDirPath", "_ZN4hxza14getSaveDirPathEPc", map::getSaveDirPathRoutine, 0xDEADBEEFFFFFFFF9,
     [](void* f) { return bits(static_cast<std::uint32_t>(as<decltype(&getSaveDirPath)>(f)(saveDirBuffer))); },
     {{bits(+saveDirBuffer)}}, 32},
    {"createSaveDir", "_ZN4hxza13createSaveDirEv", map::createSaveDirRoutine, 0,
     [](void* f) { return as<decltype(&createSaveDir)>(f)(), std::uint64_t{0}; }, {}, 0},
    {"encryptSaveFile", "_ZN4hxza15encryptSaveFileEPvyy", map::encryptSaveFileRoutine, 0,
     [](void* f) {
         // These parameters are 64 bits wide, so the default width compares the values whole.
         return as<decltype(&encryptSaveFile)>(f)(saveBuffer, 0x1122334455667788, 0x0123456789ABCDEF), std::uint64_t{0};
     },
     {{bits(saveBuffer)}, {0x1122334455667788}, {0x0123456789ABCDEF}}, 0},
    {"decryptSaveFile", "_ZN4hxza15decryptSaveFileEPvyy", map::decryptSaveFileRoutine, 0,
     [](void* f) {
         return as<decltype(&decryptSaveFile)>(f)(saveBuffer, 0x8877665544332211, 0xFEDCBA9876543210), std::uint64_t{0};
     },
     {{bits(saveBuffer)}, {0x8877665544332211}, {0xFEDCBA9876543210}}, 0},
    {"endThread", "_ZN4hxza9endThreadEi", map::endThreadRoutine, 0,
     [](void* f) { return as<decltype(&endThread)>(f)(-2), std::uint64_t{0}; }, {{0xFFFFFFFE, 32}}, 0},
    {"getTimeDelta", "_ZN4hxza12getTimeDeltaEPd", map::getTimeDeltaRoutine, bits(0.0125f),
     [](void* f) { return bits(as<decltype(&getTimeDelta)>(f)(timeStamp)); }, {{bits(timeStamp)}}, 32},
    {"useTargetDelta", "_ZN4hxza14useTargetDeltaEv", map::useTargetDeltaRoutine, 1,
     [](void* f) { return bits(as<decltype(&useTargetDelta)>(f)()); }, {}, 8},
    {"getTargetFPS", "_ZN4hxza12getTargetFPSEv", map::getTargetFpsRoutine, 0xDEADBEEF00000090,
     [](void* f) { return bits(static_cast<std::uint32_t>(as<decltype(&getTargetFPS)>(f)())); }, {}, 32},
    {"addArchiveOverrideTrue", "_ZN4hxza18addArchiveOverrideEbPKc", map::addArchiveOverrideRoutine, 0,
     [](void* f) {
         // The bool travels in a 64-bit slot whose low byte is 01 and whose upper bytes are
         // filler. The export must put the resource manager given in SetUp first, then the flag as
         // 1 in its low 32 bits, then the unchanged name pointer.
         as<void (*)(std::uint64_t, const char*)>(f)(0xA5A5A5A5A5A5A501, archiveName);
         return std::uint64_t{0};
     },
     {{bits(resourceManager)}, {1, 32}, {bits(+archiveName)}}, 0, archiveName},
    {"addArchiveOverrideFalse", "_ZN4hxza18addArchiveOverrideEbPKc", map::addArchiveOverrideRoutine, 0,
     [](void* f) {
         // The same call with a low byte of 00 must arrive as 0, so the export can read only the
         // flag's low byte.
         as<void (*)(std::uint64_t, const char*)>(f)(0xA5A5A5A5A5A5A500, archiveName);
         return std::uint64_t{0};
     },
     {{bits(resourceManager)}, {0, 32}, {bits(+archiveName)}}, 0, archiveName},
    {"wglGetProcAddress", "_ZN4hxza17wglGetProcAddressEPKc", map::wglGetProcAddressSlot, 0x00007E570000A060,
     [](void* f) { return bits(as<decltype(&wglGetProcAddress)>(f)(procName)); }, {{bits(+procName)}}, 64,
     procName},
    {"readFile", "_ZN11quorvantile3vfs8readFileEPKcPNS0_10ReadHandleE", map::vfsReadFileRoutine, 1,
     [](void* f) { return bits(as<decltype(&quorvantile::vfs::readFile)>(f)(filePath, readHandle)); },
     {{bits(+filePath)}, {bits(readHandle)}}, 8, filePath},
    {"writeFile", "_ZN11quorvantile3vfs9writeFileEPKcPKvi", map::vfsWriteFileRoutine, 0xFEDCBA9876543210,
     [](void* f) { return bits(as<decltype(&quorvantile::vfs::writeFile)>(f)(filePath, fileData, 0x12345678)); },
     {{bits(+filePath)}, {bits(fileData)}, {0x12345678, 32}}, 64, filePath},
    {"createFile", "_ZN11quorvantile3vfs10createFileEPKc", map::vfsCreateFileRoutine, 0,
     [](void* f) { return as<decltype(&quorvantile::vfs::createFile)>(f)(filePath), std::uint64_t{0}; },
     {{bits(+filePath)}}, 0, filePath},
    {"deleteFile", "_ZN11quorvantile3vfs10deleteFileEPKc", map::vfsDeleteFileRoutine, 0,
     [](void* f) { return as<decltype(&quorvantile::vfs::deleteFile)>(f)(filePath), std::uint64_t{0}; },
     {{bits(+filePath)}}, 0, filePath},
};

// Loads the loader into the test process once per test, so each test calls the real exports.
class AccessorsTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        // If the base setup failed fatally, nothing is loaded and the test stops.
        if (HasFatalFailure()) {
            return;
        }
        loader = game.loadLoader();
        // The resource manager is set before the calls are cleared, so each test sees only the
        // calls its own export makes.
        hostRoutines::setResourceManager(resourceManager);
        hostRoutines::clearCalls();
    }

    // Looks up an export by its mangled name in the loaded module.
    void* exportAddress(const char* symbol) const {
        return exported<void*>(loader, symbol);
    }

    // Null until SetUp loads the loader.
    HMODULE loader = nullptr;
};

class ForwardTest : public AccessorsTest, public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(ForwardTest, ReachesItsHostRoutineWithItsArgumentsAndReturnsItsResult) {
    const ForwardCase& c = GetParam();
    // Set before the call, so the host routine hands back this case's pattern.
    hostRoutines::setResult(c.routine, c.hostResult);
    void* const function = exportAddress(c.symbol);

    const std::uint64_t result = c.call(function);

    const auto calls = hostRoutines::calls();
    // Stops the test before calls[0] is indexed when nothing was recorded.
    ASSERT_EQ(calls.size(), 1u) << "the export must call exactly one host routine, once";
    EXPECT_EQ(calls[0].routine, c.routine) << std::hex << "reached host offset 0x" << calls[0].routine;
    // The routine may record more registers than the case checks; this keeps the loop inside args.
    ASSERT_GE(calls[0].args.size(), c.seen.size());
    for (std::size_t i = 0; i < c.seen.size(); ++i) {
        EXPECT_EQ(lowBits(calls[0].args[i], c.seen[i].width), c.seen[i].value)
            << std::hex << "argument " << i << " arrived as 0x" << calls[0].args[i];
    }
    // Only the cases for name and path exports set text.
    if (c.text != nullptr) {
        EXPECT_EQ(calls[0].text, c.text);
    }
    // Compares just the bits the export's return type carries. getTimeDelta's 32-bit float pattern
    // is compared over 32 bits. getTargetFPS's host result 0xDEADBEEF00000090 comes back cast to
    // 32 bits and compares as 0x90. useTargetDelta compares only its low byte, 1.
    EXPECT_EQ(lowBits(result, c.resultWidth), lowBits(c.hostResult, c.resultWidth)) << std::hex << "0x" << result;
}

// Uses each case's name as the test's suffix. googletest needs these suffixes unique and made only
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Exports, ForwardTest, ::testing::ValuesIn(forwardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// These exports reach no host routine: each returns the address of a host global, found through
// image::at from its offset.
TEST_F(AccessorsTest, ContextExportsReturnTheAddressOfTheirHostGlobal) {
    struct Global {
        const char* symbol;
        HostOffset offset;
    };
    const Global globals[] = {
        {"_ZN4hxza13getAppContextEv", map::appContext},
        {"_ZN4hxza25getResourceManagerContextEv", map::resourceManagerContext},
    };
    for (const Global& global : globals) {
        void* const address = as<void* (*)()>(exportAddress(global.symbol))();
        EXPECT_EQ(address, image::at(global.offset)) << global.symbol;
    }
    // Proves that neither context export called a host routine.
    EXPECT_TRUE(hostRoutines::calls().empty());
}

TEST_F(AccessorsTest, GetGameSaveDataReturnsThePointerTheHostHoldsNullIncluded) {
    const auto getGameSaveData = as<decltype(&hxza::getGameSaveData)>(exportAddress("_ZN4hxza15getGameSaveDataEv"));
    // Each held value is set and then read back, and null must come back as null.
    for (void* held : {reinterpret_cast<void*>(0x00007E570000B000), static_cast<void*>(nullptr)}) {
        hostRoutines::setGameSaveData(held);
        EXPECT_EQ(static_cast<void*>(getGameSaveData()), held);
    }
    EXPECT_TRUE(hostRoutines::calls().empty());
}

// getResourceDir is called through a plain char* (*)() type.
TEST_F(AccessorsTest, GetResourceDirReturnsTheHostsString) {
    using Fn = char* (*)();
    const auto getResourceDir = as<Fn>(exportAddress("_ZN4hxza14getResourceDirEv"));
    const std::size_t before = resources::calls().count;

    // EXPECT_EQ compares char* values as pointers, so the export must return the host's own string
    // storage, not merely equal text.
    EXPECT_EQ(getResourceDir(), resources::directory().c_str());
    // The export must query the host's resources exactly once per call.
    EXPECT_EQ(resources::calls().count, before + 1);
}

} // namespace
} // namespace hxza::e2e
