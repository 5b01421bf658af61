#include "TestSupport.h"

#include "core/Log.h"
#include "cosave/CosaveFormat.h"
#include "cosave/CosaveRegistry.h"
#include "cosave/KeptSections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using ParseResult = CosaveRegistry::ParseResult;

// Failure messages name the result instead of printing a number.
static void PrintTo(ParseResult result, std::ostream* os) {
    constexpr const char* names[] = {"Ok", "NotACosave", "Truncated", "UnsupportedVersion"};
    const auto index = static_cast<std::size_t>(result);
    *os << (index < std::size(names) ? names[index] : "ParseResult(?)");
}

namespace {

using Payloads = std::map<std::string, ByteVector>;

std::uint32_t get32(const ByteVector& bytes, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof(value));
    return value;
}

void put32(ByteVector& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof(value));
}

ByteVector filled(std::size_t size, std::uint8_t first) {
    ByteVector bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

// Registers one section per payload, whose writer returns it, and collects them.
void collect(CosaveRegistry& registry, const Payloads& payloads) {
    for (const auto& [name, payload] : payloads) {
        registry.registerSection(name, [](ByteVector) {}, [payload] { return payload; });
    }
    registry.collectSections();
}

ByteVector imageOf(const Payloads& payloads) {
    CosaveRegistry registry;
    collect(registry, payloads);
    return registry.buildImage();
}

// Parses a copy of the image in a buffer of exactly its size, so that AddressSanitizer reports
// any read past its end.
ParseResult parse(CosaveRegistry& registry, const ByteVector& image, std::size_t size, std::uint32_t& version) {
    const ByteVector exact(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
    return registry.parseImage(exact.data(), exact.size(), version);
}

ParseResult parse(CosaveRegistry& registry, const ByteVector& image) {
    std::uint32_t version = 0;
    return parse(registry, image, image.size(), version);
}

// Files the loader never writes itself: a header and an entry table as given, then zeros.
struct HandEntry {
    std::string name;
    std::uint32_t length;
    std::uint32_t offset;
};

ByteVector handImage(std::uint32_t count, const std::vector<HandEntry>& entries, std::size_t size) {
    ByteVector image(size, 0);
    std::memcpy(image.data(), hxza::cosave::magic, 4);
    put32(image, 4, 1);
    put32(image, 8, count);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = 16 + 32 * i;
        put32(image, at, entries[i].length);
        put32(image, at + 4, entries[i].offset);
        std::memcpy(image.data() + at + 8, entries[i].name.data(), entries[i].name.size());
    }
    return image;
}

std::string entryName(const ByteVector& image, std::size_t index) {
    const auto name = image.begin() + static_cast<std::ptrdiff_t>(16 + 32 * index + 8);
    return std::string(name, std::find(name, name + 24, 0));
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST(CosaveImage, SingleSeenDataSectionIsTheSixtyFourByteExample) {
    const ByteVector expected = {
        0x41, 0x5A, 0x58, 0x48, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x08, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 's',  'e',  'e',  'n',  'D',  'a',  't',  'a',
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    EXPECT_EQ(imageOf({{"seenData", ByteVector(8, 0)}}), expected);
}

TEST(CosaveImage, EmptyRegistryWritesTheHeaderAlone) {
    const ByteVector expected = {0x41, 0x5A, 0x58, 0x48, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const ByteVector image = CosaveRegistry().buildImage();
    EXPECT_EQ(image, expected);

    CosaveRegistry reader;
    EXPECT_EQ(parse(reader, image), ParseResult::Ok);
    EXPECT_TRUE(reader.payloads().empty());
}

struct LayoutRow {
    Payloads payloads;
    std::vector<std::uint32_t> offsets; // of the entries, in name order
    std::size_t fileSize;
};

// Each payload starts at a multiple of 16 after the entry table and is padded with zeros to the
// next one; an empty payload takes no room. Reading the image back gives every payload again,
// the empty ones included.
TEST(CosaveImage, PayloadsFollowTheTableEachPaddedToSixteenBytes) {
    const LayoutRow rows[] = {
        // two payloads, 5 and 20 bytes: at 16 + 32 N and 16 + 32 N + 16, N = 2
        {{{"a", filled(5, 0x10)}, {"b", filled(20, 0x40)}}, {80, 96}, 128},
        // a length that is already a multiple of 16 gets no padding
        {{{"a", filled(16, 0x10)}, {"b", filled(1, 0x40)}}, {80, 96}, 112},
        // an empty payload: length 0 at the offset of the next entry's payload
        {{{"a", filled(17, 0x10)}, {"b", {}}, {"c", filled(3, 0x40)}}, {112, 144, 144}, 160},
        // an empty payload last: its offset is the end of the file
        {{{"a", filled(2, 0x10)}, {"z", {}}}, {80, 96}, 96},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.payloads.size() << " sections, file of " << row.fileSize);
        const ByteVector image = imageOf(row.payloads);
        ASSERT_EQ(image.size(), row.fileSize);
        EXPECT_EQ(get32(image, 8), row.payloads.size());
        EXPECT_EQ(get32(image, 12), 0u) << "reserved";

        std::size_t index = 0;
        std::vector<bool> isPayload(image.size(), false);
        for (const auto& [name, payload] : row.payloads) {
            const std::size_t entry = 16 + 32 * index;
            EXPECT_EQ(get32(image, entry), payload.size()) << name;
            EXPECT_EQ(get32(image, entry + 4), row.offsets[index]) << name;
            const std::uint32_t offset = row.offsets[index];
            EXPECT_EQ(ByteVector(image.begin() + offset, image.begin() + offset + payload.size()), payload) << name;
            for (std::size_t i = 0; i < payload.size(); ++i) {
                isPayload[offset + i] = true;
            }
            ++index;
        }
        for (std::size_t at = 16 + 32 * row.payloads.size(); at < image.size(); ++at) {
            if (!isPayload[at]) {
                EXPECT_EQ(image[at], 0) << "padding byte " << at;
            }
        }

        CosaveRegistry reader;
        EXPECT_EQ(parse(reader, image), ParseResult::Ok);
        EXPECT_EQ(reader.payloads(), row.payloads);
    }
}

TEST(CosaveImage, EntriesAreInByteWiseNameOrder) {
    const ByteVector image =
        imageOf({{"b", {1}}, {"aa", {2}}, {"B", {3}}, {"a", {4}}, {"_", {5}}, {"A", {6}}, {"scanDataZB", {7}},
                 {"scanDataZA", {8}}, {"seenData", {9}}, {"customWork", {10}}, {"customFlags", {11}}});
    const std::vector<std::string> expected = {"A", "B", "_", "a", "aa", "b", "customFlags", "customWork",
                                               "scanDataZA", "scanDataZB", "seenData"};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        names.push_back(entryName(image, i));
    }
    EXPECT_EQ(names, expected);
}

// Only 23 name bytes fit an entry. A longer name's payload is written and read back under its
// first 23 bytes, and reaches the reader registered under the full name.
TEST(CosaveImage, NameLongerThanTwentyThreeBytesIsSavedAndReadUnderItsFirst23) {
    for (const std::string full : {"probeSectionWithLongNam", "probeSectionWithLongName",
                                   "abcdefghijklmnopqrstuvwxyz0123"}) {
        SCOPED_TRACE(full);
        const std::string cut = full.substr(0, 23);
        const ByteVector image = imageOf({{full, {1, 2, 3}}});
        EXPECT_EQ(entryName(image, 0), cut);
        EXPECT_EQ(image[24 + 23], 0) << "the name field ends in a NUL";

        CosaveRegistry registry;
        std::vector<ByteVector> received;
        registry.registerSection(full, [&](ByteVector payload) { received.push_back(std::move(payload)); }, [] {
            return ByteVector{};
        });
        ASSERT_EQ(parse(registry, image), ParseResult::Ok);
        EXPECT_EQ(registry.payloads(), (Payloads{{cut, {1, 2, 3}}}));

        registry.dispatchSections();
        EXPECT_EQ(received, std::vector<ByteVector>{(ByteVector{1, 2, 3})});
    }
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST(CosaveParse, VersionsUpToOneAreRead) {
    const ByteVector written = imageOf({{"a", {1, 2, 3}}, {"b", {4}}});
    const struct {
        std::uint32_t version;
        ParseResult result;
    } rows[] = {
        {0, ParseResult::Ok},
        {1, ParseResult::Ok},
        {2, ParseResult::UnsupportedVersion},
        // compared unsigned: a version with the top bit set is not an old one
        {0x80000000, ParseResult::UnsupportedVersion},
        {0xFFFFFFFF, ParseResult::UnsupportedVersion},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "version " << row.version);
        ByteVector image = written;
        put32(image, 4, row.version);
        CosaveRegistry registry;
        collect(registry, {{"stale", {9}}});
        std::uint32_t version = 12345;
        EXPECT_EQ(parse(registry, image, image.size(), version), row.result);
        EXPECT_EQ(version, row.version);
        const Payloads expected = row.result == ParseResult::Ok ? Payloads{{"a", {1, 2, 3}}, {"b", {4}}} : Payloads{};
        EXPECT_EQ(registry.payloads(), expected);
    }
}

TEST(CosaveParse, WrongMagicIsNotACosave) {
    const ByteVector written = imageOf({{"a", {1}}});
    const ByteVector magics[] = {
        {0x48, 0x58, 0x5A, 0x41}, // reversed
        {0x41, 0x5A, 0x58, 0x49},
        {0x40, 0x5A, 0x58, 0x48},
        {0x00, 0x00, 0x00, 0x00},
    };
    for (const auto& magic : magics) {
        ByteVector image = written;
        std::memcpy(image.data(), magic.data(), 4);
        CosaveRegistry registry;
        collect(registry, {{"stale", {9}}});
        EXPECT_EQ(parse(registry, image), ParseResult::NotACosave) << int(magic[0]) << " " << int(magic[3]);
        EXPECT_TRUE(registry.payloads().empty());
    }
}

TEST(CosaveParse, LaterEntryOfTheSameNameWins) {
    ByteVector image = handImage(3, {{"x", 2, 112}, {"y", 1, 128}, {"x", 3, 144}}, 160);
    image[112] = 0xA1;
    image[113] = 0xA2;
    image[128] = 0xB1;
    image[144] = 0xC1;
    image[145] = 0xC2;
    image[146] = 0xC3;
    CosaveRegistry registry;
    ASSERT_EQ(parse(registry, image), ParseResult::Ok);
    EXPECT_EQ(registry.payloads(), (Payloads{{"x", {0xC1, 0xC2, 0xC3}}, {"y", {0xB1}}}));
}

// Every prefix of a valid image is refused and leaves no payloads, whatever was loaded before.
// The last payload's length is a multiple of 16, so that every prefix cuts into some part the
// file claims to hold.
TEST(CosaveParse, EveryTruncatedPrefixIsRefused) {
    const Payloads payloads = {{"first", filled(5, 0x10)}, {"second", filled(16, 0x40)}};
    const ByteVector image = imageOf(payloads);
    ASSERT_EQ(image.size(), 16u + 64 + 16 + 16);

    CosaveRegistry registry;
    for (std::size_t size = 0; size < image.size(); ++size) {
        SCOPED_TRACE(::testing::Message() << "prefix of " << size << " bytes");
        std::uint32_t version = 0;
        ASSERT_EQ(parse(registry, image, image.size(), version), ParseResult::Ok);
        ASSERT_EQ(registry.payloads(), payloads);

        const ParseResult expected = size < 4 ? ParseResult::NotACosave : ParseResult::Truncated;
        EXPECT_EQ(parse(registry, image, size, version), expected);
        EXPECT_TRUE(registry.payloads().empty());
    }
}

// A count or an entry that points past the end of the data, including through 32-bit wrap-around.
TEST(CosaveParse, ClaimsBeyondTheDataAreTruncated) {
    const struct {
        const char* what;
        ByteVector image;
    } rows[] = {
        {"count 0xFFFFFFFF", handImage(0xFFFFFFFF, {{"a", 1, 48}}, 64)},
        {"count one more than the table", handImage(2, {{"a", 1, 48}}, 64)},
        {"offset + length wraps to 0x20", handImage(1, {{"a", 0xFFFFFFF0, 0x30}}, 64)},
        {"offset near 2^32, length 0x20", handImage(1, {{"a", 0x20, 0xFFFFFFF0}}, 64)},
        {"offset one past the end", handImage(1, {{"a", 0, 65}}, 64)},
        {"length one past the end", handImage(1, {{"a", 17, 48}}, 64)},
        {"second entry past the end", handImage(2, {{"a", 1, 80}, {"b", 32, 96}}, 112)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CosaveRegistry registry;
        EXPECT_EQ(parse(registry, row.image), ParseResult::Truncated);
        EXPECT_TRUE(registry.payloads().empty());
    }
    // The same claims that end exactly at the end of the data are fine.
    CosaveRegistry registry;
    EXPECT_EQ(parse(registry, handImage(1, {{"a", 16, 48}}, 64)), ParseResult::Ok);
    EXPECT_EQ(parse(registry, handImage(1, {{"a", 0, 64}}, 64)), ParseResult::Ok);
}

// ---------------------------------------------------------------------------------------------
// Registry

TEST(CosaveRegistry, FirstRegistrationOfANameStays) {
    CosaveRegistry registry;
    std::vector<std::string> calls;
    registry.registerSection("s", [&](ByteVector) { calls.push_back("first reader"); }, [&] {
        calls.push_back("first writer");
        return ByteVector{1};
    });
    registry.registerSection("s", [&](ByteVector) { calls.push_back("second reader"); }, [&] {
        calls.push_back("second writer");
        return ByteVector{2};
    });
    registry.collectSections();
    EXPECT_EQ(registry.payloads(), (Payloads{{"s", {1}}}));
    registry.dispatchSections();
    EXPECT_EQ(calls, (std::vector<std::string>{"first writer", "first reader"}));
}

// After a load every registered reader runs, in name order, with its payload or an empty one;
// payloads nobody registered stay where they are.
TEST(CosaveRegistry, DispatchHandsEveryRegisteredReaderItsPayload) {
    CosaveRegistry registry;
    ASSERT_EQ(parse(registry, imageOf({{"known", {7, 8}}, {"orphan", {9}}})), ParseResult::Ok);

    std::vector<std::pair<std::string, ByteVector>> received;
    for (const std::string name : {"missing", "known"}) {
        registry.registerSection(name, [&received, name](ByteVector payload) {
            received.emplace_back(name, std::move(payload));
        }, [] { return ByteVector{}; });
    }
    registry.dispatchSections();

    const std::vector<std::pair<std::string, ByteVector>> expected = {{"known", {7, 8}}, {"missing", {}}};
    EXPECT_EQ(received, expected);
    EXPECT_EQ(registry.payloads().at("orphan"), ByteVector{9});
    EXPECT_EQ(registry.payloads().at("known"), (ByteVector{7, 8}));
}

// The loader's own sections are read first, then the plug-ins', each group in name order: a
// plug-in's section named before "customFlags" still finds the stores of the save being loaded.
TEST(CosaveRegistry, BuiltinSectionsAreReadBeforePluginSections) {
    CosaveRegistry registry;
    std::vector<std::string> order;
    const auto recorder = [&order](std::string name) { return [&order, name](ByteVector) { order.push_back(name); }; };
    const auto empty = [] { return ByteVector{}; };
    for (const std::string name : {"Zeta", "ALPHA", "customFlagsOfMine", "_x", "zz"}) {
        registry.registerSection(name, recorder(name), empty);
    }
    for (const std::string name : {"seenData", "customFlags", "scanDataZA"}) {
        registry.registerBuiltinSection(name, recorder(name), empty);
    }
    registry.dispatchSections();
    EXPECT_EQ(order, (std::vector<std::string>{"customFlags", "scanDataZA", "seenData", "ALPHA", "Zeta", "_x",
                                               "customFlagsOfMine", "zz"}));
}

// A save keeps only what the registered writers return: payloads read but never dispatched (a
// load the game did not apply) are not saved again.
TEST(CosaveRegistry, CollectReplacesLoadedPayloads) {
    CosaveRegistry registry;
    ASSERT_EQ(parse(registry, imageOf({{"known", {7, 8}}, {"orphan", {9}}})), ParseResult::Ok);
    registry.registerSection("known", [](ByteVector) {}, [] { return ByteVector{1}; });
    registry.registerSection("empty", [](ByteVector) {}, [] { return ByteVector{}; });
    registry.collectSections();
    EXPECT_EQ(registry.payloads(), (Payloads{{"empty", {}}, {"known", {1}}}));
}

} // namespace

namespace {

// Section handlers are plug-in code: what they throw is logged with the section's name and goes
// no further; the other sections still get theirs.
class ThrowingHandlers : public hxza::test::LogDirTest {
protected:
    void SetUp() override {
        LogDirTest::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            hxza::log::setup(0);
        }
    }

    std::vector<std::string> logLines() const { return hxza::test::splitLines(hxza::test::readFile(hxza::log::fileName)); }
};

TEST_F(ThrowingHandlers, AReaderThatThrowsLeavesTheOthersTheirPayloads) {
    CosaveRegistry registry;
    ASSERT_EQ(parse(registry, imageOf({{"a", {1}}, {"b", {2}}, {"c", {3}}})), ParseResult::Ok);
    std::vector<ByteVector> received;
    const auto keep = [&received](ByteVector payload) { received.push_back(std::move(payload)); };
    const auto empty = [] { return ByteVector{}; };
    registry.registerSection("a", keep, empty, "A (a.dll)");
    registry.registerSection("b", [](ByteVector) { throw std::runtime_error("reader broke"); }, empty, "B (b.dll)");
    registry.registerBuiltinSection("c", [](ByteVector) { throw 42; }, empty);
    registry.registerSection("d", keep, empty, "D (d.dll)");
    registry.registerSection("e", [](ByteVector) { throw std::runtime_error("nothing to read"); }, empty, "E");

    registry.dispatchSections();

    EXPECT_EQ(received, (std::vector<ByteVector>{{1}, {}}));
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "[   error] Reading cosave section 'c' of HXZAModLoader failed: unknown exception. Its "
                              "saved data is kept and saved again unchanged until another save is loaded.",
                              "[   error] Reading cosave section 'b' of B (b.dll) failed: reader broke. Its saved "
                              "data is kept and saved again unchanged until another save is loaded.",
                              "[   error] Reading cosave section 'e' of E failed: nothing to read. The save held no "
                              "data for it.",
                          }));
}

TEST_F(ThrowingHandlers, AWriterThatThrowsMakesTheSaveIncomplete) {
    CosaveRegistry registry;
    bool broken = true;
    registry.registerSection("a", [](ByteVector) {}, [] { return ByteVector{1}; });
    registry.registerSection("b", [](ByteVector) {}, [&broken] {
        if (broken) {
            throw std::runtime_error("writer broke");
        }
        return ByteVector{2};
    }, "Econ (Econ.dll)");
    registry.registerSection("c", [](ByteVector) {}, [] { return ByteVector{3}; });

    registry.collectSections();
    EXPECT_FALSE(registry.collectedWhole());
    EXPECT_EQ(registry.collectFailures(),
              std::vector<std::string>{"the cosave section 'b' of Econ (Econ.dll) could not be written"});
    EXPECT_EQ(registry.payloads(), (Payloads{{"a", {1}}, {"c", {3}}}));
    EXPECT_EQ(logLines(),
              std::vector<std::string>{"[   error] Writing cosave section 'b' of Econ (Econ.dll) failed: writer broke"});

    // The next save is whole again once its writers are.
    broken = false;
    registry.collectSections();
    EXPECT_TRUE(registry.collectedWhole());
    EXPECT_EQ(registry.collectFailures(), std::vector<std::string>{});
    EXPECT_EQ(registry.payloads(), (Payloads{{"a", {1}}, {"b", {2}}, {"c", {3}}}));
}

// ---------------------------------------------------------------------------------------------
// Plug-in data that survives a plug-in's absence, a failing reader and a name taken twice

using hxza::cosave::KeptReason;
using hxza::cosave::KeptSection;

std::vector<KeptSection> keptRecord(const CosaveRegistry& registry) {
    const auto record = registry.payloads().find("keptSections");
    if (record == registry.payloads().end()) {
        return {};
    }
    return hxza::cosave::readKeptSections(record->second).value_or(std::vector<KeptSection>{{"(unreadable)", {}}});
}

using KeptSections = ThrowingHandlers;

// A section whose plug-in is absent (moved away, or refused at load) is saved again as it was
// loaded, by every save, until another save is loaded; the save lists it as kept.
TEST_F(KeptSections, SectionsNoReaderClaimsAreSavedAgainUntilAnotherSaveIsLoaded) {
    CosaveRegistry registry;
    registry.reserveSection("keptSections");
    std::vector<ByteVector> read;
    registry.registerSection("known", [&](ByteVector payload) { read.push_back(std::move(payload)); },
                             [] { return ByteVector{1}; });
    ASSERT_EQ(parse(registry, imageOf({{"known", {7}}, {"econPurse", {5, 6}}, {"gone", {9}}, {"keptSections", {0}}})),
              ParseResult::Ok);
    registry.setLoadedCosave("C:\\save\\cosave_0001.bin");
    registry.dispatchSections();
    EXPECT_EQ(read, std::vector<ByteVector>{{7}});

    const std::vector<KeptSection> kept = {{"econPurse", KeptReason::NoReader}, {"gone", KeptReason::NoReader}};
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(::testing::Message() << "save " << save << " after the load");
        registry.collectSections();
        EXPECT_TRUE(registry.collectedWhole());
        EXPECT_EQ(registry.payloads().at("econPurse"), (ByteVector{5, 6}));
        EXPECT_EQ(registry.payloads().at("gone"), ByteVector{9});
        EXPECT_EQ(registry.payloads().at("known"), ByteVector{1});
        EXPECT_EQ(keptRecord(registry), kept);
    }
    EXPECT_EQ(logLines(), std::vector<std::string>{
                              "[    info] Cosave C:\\save\\cosave_0001.bin holds sections that no loaded plug-in "
                              "reads: 'econPurse', 'gone'. They are kept and saved again unchanged until another save "
                              "is loaded."});

    // Another save brings its own.
    ASSERT_EQ(parse(registry, imageOf({{"known", {8}}, {"other", {4}}})), ParseResult::Ok);
    registry.dispatchSections();
    registry.collectSections();
    EXPECT_EQ(registry.payloads(), (Payloads{{"keptSections", hxza::cosave::keptSectionsPayload(
                                                                   {{"other", KeptReason::NoReader}})},
                                             {"known", {1}},
                                             {"other", {4}}}));
    ASSERT_EQ(parse(registry, imageOf({{"known", {8}}})), ParseResult::Ok);
    registry.dispatchSections();
    registry.collectSections();
    EXPECT_EQ(registry.payloads(), (Payloads{{"known", {1}}}));
}

// The payload a reader threw on goes back into every later save in place of what its writer
// returns (its state did not come from the save), until another save is loaded.
TEST_F(KeptSections, APayloadWhoseReaderFailedIsSavedAgainUnchanged) {
    CosaveRegistry registry;
    bool failing = true;
    int written = 0;
    registry.registerSection("econPurse", [&](ByteVector) {
        if (failing) {
            throw std::runtime_error("purse unreadable");
        }
    }, [&] {
        ++written;
        return ByteVector{3};
    }, "Econ (Econ.dll)");
    ASSERT_EQ(parse(registry, imageOf({{"econPurse", {6, 9}}})), ParseResult::Ok);
    registry.dispatchSections();

    registry.collectSections();
    EXPECT_EQ(registry.payloads().at("econPurse"), (ByteVector{6, 9}));
    EXPECT_EQ(keptRecord(registry), (std::vector<KeptSection>{{"econPurse", KeptReason::ReaderFailed}}));
    EXPECT_EQ(written, 0) << "the writer of a section whose reader failed ran";
    EXPECT_EQ(logLines(), std::vector<std::string>{
                              "[   error] Reading cosave section 'econPurse' of Econ (Econ.dll) failed: purse "
                              "unreadable. Its saved data is kept and saved again unchanged until another save is "
                              "loaded."});

    // A save without the section: nothing to keep, and the writer saves the plug-in's state.
    ASSERT_EQ(parse(registry, imageOf({})), ParseResult::Ok);
    registry.dispatchSections();
    registry.collectSections();
    EXPECT_EQ(registry.payloads(), (Payloads{{"econPurse", {3}}}));

    // A load its reader takes ends the keeping as well.
    ASSERT_EQ(parse(registry, imageOf({{"econPurse", {6, 9}}})), ParseResult::Ok);
    registry.dispatchSections();
    failing = false;
    ASSERT_EQ(parse(registry, imageOf({{"econPurse", {6, 9}}})), ParseResult::Ok);
    registry.dispatchSections();
    registry.collectSections();
    EXPECT_EQ(registry.payloads(), (Payloads{{"econPurse", {3}}}));
    EXPECT_EQ(written, 2);
}

// The first registration of a name as it is saved holds it; a later one is refused with an error
// line naming both and whose data goes unsaved, and a plug-in can ask who holds a name.
TEST_F(KeptSections, TheFirstRegistrationHoldsANameAndALaterOneIsAnError) {
    CosaveRegistry registry;
    const auto none = [](ByteVector) {};
    const auto empty = [] { return ByteVector{}; };
    registry.registerBuiltinSection("customFlags", none, empty);
    registry.reserveSection("slotBinding");
    registry.registerSection("econPurse", none, empty, "Econ (Econ.dll)");
    registry.registerSection("clashSectionCutTo23Bytes-A", none, empty, "A (A.dll)");
    registry.registerSection("econPurse", none, empty, "Rival (Rival.dll)");
    registry.registerSection("slotBinding", none, empty, "Rival (Rival.dll)");
    registry.registerSection("clashSectionCutTo23Bytes-B", none, empty, "B (B.dll)");

    const struct {
        const char* name;
        std::optional<std::string> holder;
    } rows[] = {
        {"customFlags", "HXZAModLoader"},
        {"slotBinding", "HXZAModLoader"},
        {"econPurse", "Econ (Econ.dll)"},
        // compared as saved: the first 23 bytes
        {"clashSectionCutTo23Byte", "A (A.dll)"},
        {"clashSectionCutTo23Bytes-anything", "A (A.dll)"},
        {"clashSectionCutTo23Bytes-B", "A (A.dll)"},
        {"clashSectionCutTo23", std::nullopt},
        {"econ", std::nullopt},
        {"econPurses", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(registry.holderOf(row.name), row.holder) << row.name;
    }
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "[ warning] Cosave section name 'clashSectionCutTo23Bytes-A' has 26 bytes; it is saved "
                              "under its first 23: 'clashSectionCutTo23Byte'.",
                              "[   error] Cosave section 'econPurse' is registered twice, by Econ (Econ.dll) and then "
                              "by Rival (Rival.dll): the first registration stays; the data of Rival (Rival.dll) in it "
                              "is neither saved nor loaded.",
                              "[   error] Cosave section 'slotBinding' is registered twice, by HXZAModLoader and then "
                              "by Rival (Rival.dll): the first registration stays; the data of Rival (Rival.dll) in "
                              "it is neither saved nor loaded.",
                              "[   error] Cosave section 'clashSectionCutTo23Bytes-B' of B (B.dll) is saved as "
                              "'clashSectionCutTo23Byte', as is 'clashSectionCutTo23Bytes-A' of A (A.dll): the first "
                              "registration stays; the data of B (B.dll) in it is neither saved nor loaded.",
                          }));
}

} // namespace
