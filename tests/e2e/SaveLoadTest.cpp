// Saving and loading slots as the host does it, with the loader's save and load steps in place:
// the files a save writes, a full round trip of the live state, and a load without a cosave.

#include "SaveTest.h"

#include <ctime>
#include <map>

namespace hxza::e2e {
namespace {

using live::ZA;
using live::ZB;

const live::Contents fullState{{450, 10}, 500}; // more scan and seen entries than the block holds
constexpr std::size_t blockSlots = 400;         // scan slots per campaign, and seen slots

std::vector<std::string> writtenFiles() {
    std::vector<std::string> names;
    for (const saves::FileCall& call : saves::fileCalls()) {
        if (call.op == saves::FileOp::Write) {
            names.push_back(fileNameOf(call.path));
        }
    }
    return names;
}

TEST_F(SaveTest, SavingSlot7WritesCosaveHeaderAndDataFiles) {
    const Bytes headerData = saves::slotHeaderData();
    const std::int64_t before = std::time(nullptr);
    const saves::Outcome outcome = saves::save(7);
    const std::int64_t after = std::time(nullptr);

    expectEnded(outcome, gamemap::saveSucceeded);
    EXPECT_EQ(saveFolderFiles(), slotFiles(7)) << "exactly the slot's three files, nothing left over";
    const std::vector<std::string> written = writtenFiles();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].rfind("cosave_0007.bin", 0), 0u) << written[0];
    EXPECT_EQ(written[1].rfind("slot_0007.bin", 0), 0u) << written[1];
    EXPECT_EQ(written[2].rfind("0007.bin", 0), 0u) << written[2];

    // The header file: the host's 776 header bytes and the save time, under the header key.
    const Bytes header = saves::decryptedFile(saves::file("slot_0007.bin"), gamemap::slotHeaderKey);
    EXPECT_NE(fileBytes(saves::file("slot_0007.bin")), header) << "the header was written unencrypted";
    ASSERT_EQ(header.size(), gamemap::slotHeaderFileSize);
    EXPECT_TRUE(std::equal(headerData.begin(), headerData.end(), header.begin()));
    const auto saveTime = readAt<std::int64_t>(header, gamemap::slotHeaderDataSize);
    EXPECT_GE(saveTime, before);
    EXPECT_LE(saveTime, after);

    // The data file: the whole save block under the data key.
    const Bytes raw = fileBytes(saves::file("0007.bin"));
    const Bytes data = saves::decryptedFile(saves::file("0007.bin"), gamemap::slotDataKey);
    ASSERT_EQ(data.size(), gamemap::saveBlockSize);
    EXPECT_EQ(readAt<std::uint32_t>(data, 0), gamemap::saveBlockVersion);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), saves::saveBlock())) << "the file holds another block";
    EXPECT_NE(readAt<std::uint32_t>(raw, 0), gamemap::saveBlockVersion) << "the block was written unencrypted";
    const std::vector<saves::CipherCall> expectedCiphers{
        {true, gamemap::slotHeaderFileSize, gamemap::slotHeaderKey},
        {true, gamemap::saveBlockSize, gamemap::slotDataKey},
    };
    EXPECT_EQ(saves::cipherCalls(), expectedCiphers);

    // The cosave: every built-in section in name order; the scan section holds the whole map.
    const Cosave cosave = parseCosave(fileBytes(saves::file("cosave_0007.bin")));
    EXPECT_EQ(cosave.version, 1u);
    std::vector<std::string> names;
    for (const CosaveSection& section : cosave.sections) {
        names.push_back(section.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"customFlags", "customWork", "scanDataZA", "scanDataZB", "seenData",
                                               "slotBinding", "slotCommit"}));
    Bytes scanPayload{10, 0, 0, 0, 1, 0, 0, 0};
    for (const auto& [id, value] : live::scans(ZA)) {
        for (const std::uint16_t half : {static_cast<std::uint16_t>(id), value}) {
            scanPayload.push_back(static_cast<std::uint8_t>(half));
            scanPayload.push_back(static_cast<std::uint8_t>(half >> 8));
        }
    }
    ASSERT_EQ(cosave.sections.size(), 7u);
    EXPECT_EQ(cosave.sections[2].payload, scanPayload);

    // The binding: version 1, the data file's length and the FNV-1a 64 hash of its bytes on disk.
    const Bytes binding = cosave.sections[5].payload;
    ASSERT_EQ(binding.size(), 16u);
    EXPECT_EQ(readAt<std::uint32_t>(binding, 0), 1u);
    EXPECT_EQ(readAt<std::uint32_t>(binding, 4), raw.size());
    EXPECT_EQ(readAt<std::uint64_t>(binding, 8), fnv1a(raw));
}

// GameSaveData 0x58 says how much of the block to write: a shorter length writes and loads
// exactly that prefix; a longer one than the block is refused, leaving the slot as it was.
TEST_F(SaveTest, SaveLengthWritesAndLoadsThatPrefix) {
    const struct {
        std::uint32_t length;
        std::int32_t result;
    } rows[] = {
        {0, gamemap::saveSucceeded},
        {1000, gamemap::saveSucceeded},
        {gamemap::saveBlockSize - 1, gamemap::saveSucceeded},
        {gamemap::saveBlockSize, gamemap::saveSucceeded},
        {gamemap::saveBlockSize + 1, gamemap::saveFailed},
        {0xFFFFFFFF, gamemap::saveFailed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("length " + std::to_string(row.length));
        ASSERT_EQ(saves::save(7).result, gamemap::saveSucceeded);
        const std::vector<Bytes> previous = slotFileBytes(7);
        live::scramble();

        expectEnded(saves::save(7, row.length), row.result);

        if (row.result == gamemap::saveFailed) {
            EXPECT_TRUE(slotFileBytes(7) == previous) << "the previous save was changed";
            const std::string refusal = "[   error] Save of slot 7 refused: its block claims " +
                                        std::to_string(row.length) + " bytes, more than the 843568 it has.";
            EXPECT_NE(indexOf(game.logLines(), refusal), game.logLines().size()) << refusal;
            continue;
        }
        const Bytes data = saves::decryptedFile(saves::file("0007.bin"), gamemap::slotDataKey);
        ASSERT_EQ(data.size(), row.length);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), saves::saveBlock())) << "the file holds another prefix";
        saves::paintLoadBuffer();
        const Bytes painted(saves::loadBuffer(), saves::loadBuffer() + gamemap::saveBlockSize);
        expectEnded(saves::load(7), gamemap::loadSucceeded);
        EXPECT_EQ(saves::loadedLength(), row.length);
        Bytes expected(saves::saveBlock(), saves::saveBlock() + row.length);
        expected.insert(expected.end(), painted.begin() + row.length, painted.end());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), saves::loadBuffer()))
            << "the load buffer holds more or less than the saved prefix";
    }
}

TEST_F(SaveTest, RoundTripRestoresEveryLiveRecord) {
    live::install(fullState);
    const live::Snapshot saved = live::snapshot();
    const std::map<std::int32_t, std::uint16_t> savedScansZA = live::scans(ZA);
    ASSERT_EQ(saves::save(3).result, gamemap::saveSucceeded);

    live::scramble();
    ASSERT_GT(live::differences(saved, live::snapshot()).size(), 1000u) << "the scramble changed too little to tell";
    live::clearScanCalls();
    live::clearSoundFlags();
    const saves::Outcome outcome = saves::load(3);

    expectEnded(outcome, gamemap::loadSucceeded);
    EXPECT_EQ(saves::loadedLength(), gamemap::saveBlockSize);
    ASSERT_TRUE(outcome.applied);
    EXPECT_EQ(live::differences(saved, live::snapshot()), std::vector<std::string>{});
    // Every ZA entry came back through the host's setScanData, the 50 beyond the block's 400 too.
    std::map<std::int32_t, std::uint16_t> lastSet;
    for (const live::ScanCall& call : live::scanCalls()) {
        if (call.campaign == ZA) {
            lastSet[call.id] = call.value;
        }
    }
    EXPECT_EQ(lastSet, savedScansZA);
    EXPECT_EQ(live::soundFlags(), (live::SoundFlags{1, {1, 1, 1}}));
}

TEST_F(SaveTest, LoadWithoutCosaveRestoresWhatTheBlockHolds) {
    live::install(fullState);
    const live::Snapshot saved = live::snapshot();
    const std::map<std::int32_t, std::uint16_t> savedScansZA = live::scans(ZA);
    ASSERT_EQ(saves::save(4).result, gamemap::saveSucceeded);
    std::filesystem::remove(saves::file("cosave_0004.bin"));

    live::scramble();
    std::map<std::int32_t, std::uint16_t> expectedZA = live::scans(ZA);
    const saves::Outcome outcome = saves::load(4);

    expectEnded(outcome, gamemap::loadSucceeded);
    ASSERT_TRUE(outcome.applied);
    // The block restores the 400 lowest scan ids of ZA and the 400 lowest seen ids; the rest
    // keep what they held before the load.
    std::size_t rank = 0;
    for (const auto& [id, value] : savedScansZA) {
        if (rank++ < blockSlots) {
            expectedZA[id] = value;
        }
    }
    EXPECT_EQ(live::scans(ZA), expectedZA);
    std::vector<std::string> expectedDifferences{"ZA scans"};
    for (std::size_t i = blockSlots; i < fullState.seen; ++i) {
        expectedDifferences.push_back("seen " + std::to_string(live::seenId(i)));
    }
    std::sort(expectedDifferences.begin(), expectedDifferences.end());
    EXPECT_EQ(live::differences(saved, live::snapshot()), expectedDifferences);
}

} // namespace
} // namespace hxza::e2e
