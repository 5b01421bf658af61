// The host's own objects as the loader meets them: strings, the seen map, the buffers readFile
// hands over and the value vectors a load grows are in the host's layouts and on the host's heap.
// The reference host builds them that way (never our std::string, std::map or new) and notices a
// block released the wrong way, or not at all.

#include "Exported.h"
#include "SaveTest.h"

#include "AccessorMap.h"
#include "HostHeap.h"
#include "HostRoutines.h"
#include "Resources.h"

#include <HXZAModLoader/HostAccessors.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace hxza::e2e {
namespace {

using namespace refhost;

std::string text(std::size_t length) {
    std::string result(length, ' ');
    for (std::size_t i = 0; i < length; ++i) {
        result[i] = static_cast<char>('a' + i % 26);
    }
    return result;
}

// ---- getResourceDir(std::string*) -----------------------------------------------------------

// The resource directory "D:": its result is "D:/" and the path. A host string keeps up to 15
// characters inside itself; a heap buffer of capacity + 1 bytes (capacity a multiple of 16, minus
// 1) takes the big allocation path from 4096 bytes on. The host may hand back a string with more
// capacity than its text needs (reserved, or shortened): then the capacity alone says where the
// text is and how the buffer goes back.
struct StringCase {
    const char* name;
    std::size_t pathLength;
    std::uint64_t resultCapacity = 0; // 0: as the host's constructor makes it
};
const StringCase stringCases[] = {
    {"EmptyPathShortResult", 0},
    {"ResultOf15InsideTheString", 12},
    {"ResultOf16OnTheHeap", 13},
    {"ShortResultInAHeapBuffer", 2, 31},
    {"ResultABigAllocationOnlyByItsCapacity", 3990, 4095},
    {"PathOf16OnTheHeap", 16},
    {"PathAndResultJustBelowABigAllocation", 4076},
    {"ResultABigAllocation", 4077},
    {"PathAndResultBigAllocations", 4080},
    {"LongPathAndResult", 9000},
};

class HostStringTest : public LoaderTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(HostStringTest, GetResourceDirHandsTheHostItsStringAndReleasesTheHostsResult) {
    const HMODULE loader = game.loadLoader();
    const auto getResourceDir = exported<std::string (*)(std::string*)>(
        loader, "_ZN4hxza14getResourceDirEPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
    resources::setDirectory("D:");
    const std::string original = text(GetParam().pathLength);
    std::string path = original;
    hostRoutines::clearCalls();
    hostRoutines::setResultCapacity(GetParam().resultCapacity);

    const std::string result = getResourceDir(&path);

    EXPECT_EQ(result, "D:/" + original);
    EXPECT_EQ(path, original);
    EXPECT_EQ(hostRoutines::callsTo(map::resourceDirStringRoutine).size(), 1u);
    EXPECT_EQ(hostRoutines::problems(), std::vector<std::string>{}) << "the path as the host read it";
    EXPECT_EQ(hostHeap::unreleased(), std::vector<std::string>{}) << "the host's result string";
    EXPECT_EQ(hostHeap::problems(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Lengths, HostStringTest, ::testing::ValuesIn(stringCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The seen map ---------------------------------------------------------------------------

// Walked and searched through the SDK's HostMap, as a plug-in does: the host's tree, its nodes
// from the host's allocator.
TEST_F(LoaderTest, SeenMapReadsInKeyOrderThroughTheSdksHostMap) {
    const auto getSeenData = exported<SeenMap* (*)()>(game.loadLoader(), "_ZN4hxza11getSeenDataEv");
    for (const std::size_t entries : {std::size_t{0}, std::size_t{1}, std::size_t{37}}) {
        SCOPED_TRACE(entries);
        live::install({{0, 0}, entries});
        const SeenMap* seen = getSeenData();

        std::vector<std::int32_t> ids;
        for (std::size_t i = 0; i < entries; ++i) {
            ids.push_back(live::seenId(i));
        }
        std::sort(ids.begin(), ids.end());
        std::vector<std::int32_t> walked;
        for (const SeenMap::Node& node : *seen) {
            walked.push_back(node.key);
            EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(node.value), node.key) << "a record starts with its id";
        }
        EXPECT_EQ(walked, ids);
        EXPECT_EQ(seen->size, entries);
        EXPECT_EQ(seen->empty(), entries == 0);
        for (const std::int32_t id : ids) {
            const SeenMap::Node* node = seen->find(id);
            ASSERT_NE(node, nullptr) << id;
            EXPECT_EQ(node->key, id);
            EXPECT_EQ(seen->find(id + 1), nullptr) << "ids lie 13 apart";
            EXPECT_EQ(seen->lowerBound(id - 12), node);
        }
        EXPECT_EQ(seen->lowerBound(std::numeric_limits<std::int32_t>::max()), nullptr);
    }
}

// ---- readFile's buffer ----------------------------------------------------------------------

// A plug-in reads a file through the host and releases the buffer: with the loader's export the
// host's heap takes it back; the plug-in's own delete leaves it allocated, and the host notices.
TEST_F(LoaderTest, ReadFileBufferGoesBackToTheHostOnlyThroughReleaseHostBuffer) {
    saves::install(game.folder() / "save");
    game.writeFile("data.bin", "host bytes");
    const HMODULE loader = game.loadLoader();
    const auto readFile = exported<bool (*)(const char*, quorvantile::vfs::ReadHandle*)>(
        loader, "_ZN11quorvantile3vfs8readFileEPKcPNS0_10ReadHandleE");
    const auto releaseHostBuffer = exported<void (*)(void*)>(loader, "_ZN4hxza17releaseHostBufferEPv");
    const std::string path = (game.folder() / "data.bin").string();

    const struct {
        const char* how;
        void (*release)(std::uint8_t* data, void (*releaseHostBuffer)(void*));
        bool staysAllocated;
    } rows[] = {
        {"releaseHostBuffer", [](std::uint8_t* data, void (*release)(void*)) { release(data); }, false},
        {"the plug-in's own delete", [](std::uint8_t* data, void (*)(void*)) { delete data; }, true},
        {"not at all", [](std::uint8_t*, void (*)(void*)) {}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        quorvantile::vfs::ReadHandle file{nullptr, 0};
        ASSERT_TRUE(readFile(path.c_str(), &file));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data), file.size), "host bytes");
        row.release(file.data, releaseHostBuffer);
        EXPECT_EQ(hostHeap::unreleased().size(), row.staysAllocated ? 1u : 0u);
        EXPECT_EQ(hostHeap::problems(), std::vector<std::string>{});
        if (row.staysAllocated) {
            releaseHostBuffer(file.data); // the host's way, so the next row starts clean
            EXPECT_EQ(hostHeap::unreleased(), std::vector<std::string>{});
        }
    }
}

// The loader reads the cosave and the slot data through the host and releases both buffers.
TEST_F(SaveTest, LoadReleasesEveryBufferTheHostRead) {
    ASSERT_EQ(saves::save(2).result, gamemap::saveSucceeded);
    const saves::Outcome outcome = saves::load(2);

    ASSERT_EQ(outcome.result, gamemap::loadSucceeded);
    std::size_t reads = 0;
    for (const saves::FileCall& call : saves::fileCalls()) {
        reads += call.op == saves::FileOp::Read ? 1 : 0;
    }
    EXPECT_EQ(reads, 2u) << "the cosave and the slot data";
    EXPECT_EQ(hostHeap::unreleased(), std::vector<std::string>{});
    EXPECT_EQ(hostHeap::problems(), std::vector<std::string>{});
}

// ---- The value vectors a load appends to ----------------------------------------------------

// A load appends the block's 90 values of each campaign to its live value vector. Full storage
// grows as the host's vector grows: one and a half times, or what is needed when that is more,
// from the host's allocator (4096 bytes and more by its big allocation path); the old storage goes
// back to the host's heap. The host checks both (live::problems, also after every save test).
struct GrowthCase {
    const char* name;
    std::size_t held;
    std::size_t capacity;
    std::size_t capacityAfter;
};
const GrowthCase growthCases[] = {
    {"IntoRoomToSpare", 10, 100, 100},
    {"FromNoStorage", 0, 0, 90},
    {"ToWhatIsNeeded", 10, 10, 100},
    {"OneAndAHalfTimes", 200, 200, 300},
    {"IntoABigAllocation", 1000, 1000, 1500},
    {"FromOneBigAllocationToAnother", 1100, 1100, 1650},
};

class ValueGrowthTest : public SaveTest, public ::testing::WithParamInterface<GrowthCase> {};

TEST_P(ValueGrowthTest, LoadAppendsTheBlocksValuesGrowingTheStorageTheHostsWay) {
    const GrowthCase& c = GetParam();
    const std::vector<std::uint32_t> saved = live::values(live::ZB);
    ASSERT_EQ(saved.size(), 90u);
    ASSERT_EQ(saves::save(3).result, gamemap::saveSucceeded);
    std::vector<std::uint32_t> held(c.held);
    for (std::size_t i = 0; i < c.held; ++i) {
        held[i] = static_cast<std::uint32_t>(0x7000 + i);
    }
    live::setValues(live::ZB, held, c.capacity);

    ASSERT_EQ(saves::load(3).result, gamemap::loadSucceeded);

    std::vector<std::uint32_t> expected = held;
    expected.insert(expected.end(), saved.begin(), saved.end());
    EXPECT_EQ(live::values(live::ZB), expected);
    EXPECT_EQ(live::valueCapacity(live::ZB), c.capacityAfter);
    EXPECT_EQ(live::problems(), std::vector<std::string>{});
    EXPECT_EQ(hostHeap::problems(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Storage, ValueGrowthTest, ::testing::ValuesIn(growthCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace hxza::e2e
