// Saves and loads that meet a failing file system or a damaged slot: the host hears the failure
// through its result code, its worker ends as usual, a failed save leaves the slot's previous
// files as they were and a failed load leaves the host's load buffer alone.

#include "SaveTest.h"

#include <functional>
#include <map>

namespace hxza::e2e {
namespace {

using saves::FileOp;

constexpr int slot = 7;

std::vector<saves::FileCall> failedCalls() {
    std::vector<saves::FileCall> failed;
    for (const saves::FileCall& call : saves::fileCalls()) {
        if (call.failed) {
            failed.push_back(call);
        }
    }
    return failed;
}

// ---- A save whose write fails --------------------------------------------------------------

struct SaveFault {
    const char* name;
    FileOp op;
    std::size_t n;          // the n-th call of op fails
    const char* failedFile; // the slot file that call writes
};

const SaveFault saveFaults[] = {
    {"CosaveWriteFails", FileOp::Write, 1, "cosave_0007.bin"},
    {"HeaderWriteFails", FileOp::Write, 2, "slot_0007.bin"},
    {"DataWriteFails", FileOp::Write, 3, "0007.bin"},
};

class FailingSaveTest : public SaveTest, public ::testing::WithParamInterface<SaveFault> {};

TEST_P(FailingSaveTest, ReportsFailureAndKeepsThePreviousSave) {
    const SaveFault& fault = GetParam();
    ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
    const std::vector<Bytes> previous = slotFileBytes(slot);
    live::scramble(); // what the failing save would have written differs
    saves::clearFileCalls();
    saves::failCall(fault.op, fault.n);

    expectEnded(saves::save(slot), gamemap::saveFailed);

    const std::vector<saves::FileCall> failed = failedCalls();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(fileNameOf(failed[0].path).rfind(fault.failedFile, 0), 0u) << failed[0].path;
    EXPECT_EQ(saveFolderFiles(), slotFiles(slot)) << "files left over";
    EXPECT_TRUE(slotFileBytes(slot) == previous) << "the previous save was changed";
}

INSTANTIATE_TEST_SUITE_P(Saves, FailingSaveTest, ::testing::ValuesIn(saveFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A load of a slot that cannot be read, or is damaged -----------------------------------

void editFile(const std::string& name, const std::function<void(Bytes&)>& edit) {
    Bytes bytes = fileBytes(saves::file(name));
    edit(bytes);
    writeBytes(saves::file(name), bytes);
}

void cutCosave(const std::function<std::size_t(const Bytes&)>& length) {
    editFile("cosave_0007.bin", [&](Bytes& bytes) { bytes.resize(length(bytes)); });
}

struct LoadFault {
    const char* name;
    std::function<void()> damage; // applied to a good save of the slot
    std::int32_t result;
    const char* logLine;          // a line the log must hold afterwards, or none
};

// {dir} in a log line stands for the host's save directory path.
const LoadFault loadFaults[] = {
    {"CosaveUnreadable", [] { saves::failCall(FileOp::Read, 1); }, gamemap::loadFailed,
     "[   error] Cannot read {dir}cosave_0007.bin"},
    {"DataUnreadable", [] { saves::failCall(FileOp::Read, 2); }, gamemap::loadFailed,
     "[   error] Cannot load {dir}0007.bin: the game could not read it."},
    {"DataMissing", [] { std::filesystem::remove(saves::file("0007.bin")); }, gamemap::loadFailed,
     "[   error] Cannot load {dir}0007.bin: the game could not read it."},
    {"DataOneByteLongerThanTheBuffer", [] { editFile("0007.bin", [](Bytes& bytes) { bytes.push_back(0x5A); }); },
     gamemap::loadFailed, ""},
    // A crash mid-write, a folder half synced: the cosave records how long the data file is.
    {"DataCutShort", [] { editFile("0007.bin", [](Bytes& bytes) { bytes.resize(bytes.size() - 1); }); },
     gamemap::loadFailed, "[   error] Cannot load {dir}0007.bin: it holds 843567 bytes, but its cosave records 843568."},
    {"CosaveVersion2", [] { editFile("cosave_0007.bin", [](Bytes& bytes) { bytes[4] = 2; }); },
     gamemap::loadFailed,
     "[   error] Cosave has version 2, but the HXZAModLoader only supports up to 1. Is your HXZAModLoader "
     "outdated?"},
    {"CosaveWrongMagic", [] { editFile("cosave_0007.bin", [](Bytes& bytes) { bytes[3] ^= 0x20; }); },
     gamemap::loadFailed,
     "[   error] Cosave {dir}cosave_0007.bin is damaged: it does not begin with \"AZXH\"; the slot is not loaded."},
    {"CosaveCutInItsHeader", [] { cutCosave([](const Bytes&) { return 10; }); }, gamemap::loadFailed, ""},
    {"CosaveCutInItsEntryTable", [] { cutCosave([](const Bytes&) { return 16 + 32 * 2 + 5; }); },
     gamemap::loadFailed, ""},
    {"CosaveCutInItsLastPayload",
     [] { cutCosave([](const Bytes& bytes) { return parseCosave(bytes).sections.back().offset + 4; }); },
     gamemap::loadFailed, ""},
    // An empty cosave holds no sections: the slot loads.
    {"CosaveEmpty", [] { cutCosave([](const Bytes&) { return 0; }); }, gamemap::loadSucceeded, ""},
};

class DamagedLoadTest : public SaveTest, public ::testing::WithParamInterface<LoadFault> {};

TEST_P(DamagedLoadTest, ReportsTheResultAndLeavesTheBufferAloneOnFailure) {
    const LoadFault& fault = GetParam();
    ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
    fault.damage();
    saves::paintLoadBuffer();

    const saves::Outcome outcome = saves::load(slot);

    expectEnded(outcome, fault.result);
    if (fault.result == gamemap::loadFailed) {
        EXPECT_TRUE(saves::loadBufferPainted()) << "a failed load wrote into the host's load buffer";
    } else {
        EXPECT_EQ(saves::loadedLength(), gamemap::saveBlockSize);
    }
    if (*fault.logLine != '\0') {
        std::string line = fault.logLine;
        if (const std::size_t dir = line.find("{dir}"); dir != std::string::npos) {
            line.replace(dir, 5, hostSavePath(""));
        }
        const std::vector<std::string> log = game.logLines();
        EXPECT_NE(indexOf(log, line), log.size()) << "missing log line: " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Loads, DamagedLoadTest, ::testing::ValuesIn(loadFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A cosave that belongs to another save of the slot -----------------------------------

// Copied in from a backup, or left by a sync program: it is not applied on top of this save's
// data, and it is kept, so that the next save of the slot does not destroy it.
TEST_F(SaveTest, CosaveOfAnotherSaveIsKeptAsideAndNotApplied) {
    live::install({{450, 10}, 500}); // scans beyond the block's 400 come back from the cosave only
    ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
    const Bytes otherCosave = fileBytes(saves::file("cosave_0007.bin"));
    live::scramble();
    const std::map<std::int32_t, std::uint16_t> savedZA = live::scans(live::ZA);
    ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
    writeBytes(saves::file("cosave_0007.bin"), otherCosave);

    live::scramble();
    std::map<std::int32_t, std::uint16_t> expectedZA = live::scans(live::ZA);
    const saves::Outcome outcome = saves::load(slot);

    expectEnded(outcome, gamemap::loadSucceeded);
    ASSERT_TRUE(outcome.applied);
    // This save's block is applied, and no section: ids beyond the block's 400 keep their values.
    std::size_t rank = 0;
    for (const auto& [id, value] : savedZA) {
        if (rank++ < 400) {
            expectedZA[id] = value;
        }
    }
    EXPECT_EQ(live::scans(live::ZA), expectedZA);
    EXPECT_EQ(saveFolderFiles(), (std::vector<std::string>{"0007.bin", "cosave_0007.unmatched.bin", "slot_0007.bin"}));
    EXPECT_EQ(fileBytes(saves::file("cosave_0007.unmatched.bin")), otherCosave);
    const std::string warning = "[ warning] Cosave " + hostSavePath("cosave_0007.bin") + " belongs to another save than " +
                                hostSavePath("0007.bin") + ": its sections are not applied; it is kept as " +
                                hostSavePath("cosave_0007.unmatched.bin") + ".";
    EXPECT_NE(indexOf(game.logLines(), warning), game.logLines().size()) << warning;

    // The next save of the slot leaves it where it is, and loads whole.
    ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
    EXPECT_EQ(fileBytes(saves::file("cosave_0007.unmatched.bin")), otherCosave);
    EXPECT_EQ(saves::load(slot).result, gamemap::loadSucceeded);
    EXPECT_EQ(saveFolderFiles().size(), 4u);
}

// ---- Every file-system call of a save and of a load, failing in turn -----------------------

TEST_F(SaveTest, SaveMeetsAFailureAtEachFileSystemCall) {
    ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
    std::vector<Bytes> previous = slotFileBytes(slot);
    saves::clearFileCalls();
    ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
    const std::vector<saves::FileCall> calls = saves::fileCalls();
    ASSERT_FALSE(calls.empty());
    previous = slotFileBytes(slot);

    for (std::size_t n = 1; n <= calls.size(); ++n) {
        SCOPED_TRACE("file-system call " + std::to_string(n) + ": " + saves::name(calls[n - 1].op) + " " +
                     fileNameOf(calls[n - 1].path));
        live::scramble();
        saves::clearFileCalls();
        saves::failAnyCall(n);
        const saves::Outcome outcome = saves::save(slot);
        saves::clearFaults();

        const std::vector<saves::FileCall> failed = failedCalls();
        ASSERT_EQ(failed.size(), 1u);
        // A failed write fails the save; a failed delete of a file about to be replaced does not.
        const bool writeFailed = failed[0].op == FileOp::Write;
        expectEnded(outcome, writeFailed ? gamemap::saveFailed : gamemap::saveSucceeded);
        EXPECT_EQ(saveFolderFiles(), slotFiles(slot)) << "files left over";
        if (writeFailed) {
            EXPECT_TRUE(slotFileBytes(slot) == previous) << "the previous save was changed";
        } else {
            const Bytes data = saves::decryptedFile(saves::file("0007.bin"), gamemap::slotDataKey);
            EXPECT_TRUE(std::equal(data.begin(), data.end(), saves::saveBlock()));
            previous = slotFileBytes(slot);
        }
    }
}

TEST_F(SaveTest, LoadMeetsAFailureAtEachFileSystemCall) {
    ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
    saves::clearFileCalls();
    ASSERT_EQ(saves::load(slot).result, gamemap::loadSucceeded);
    const std::vector<saves::FileCall> calls = saves::fileCalls();
    ASSERT_FALSE(calls.empty());

    for (std::size_t n = 1; n <= calls.size(); ++n) {
        SCOPED_TRACE("file-system call " + std::to_string(n) + ": " + saves::name(calls[n - 1].op) + " " +
                     fileNameOf(calls[n - 1].path));
        saves::paintLoadBuffer();
        saves::clearFileCalls();
        saves::failAnyCall(n);
        const saves::Outcome outcome = saves::load(slot);
        saves::clearFaults();

        const std::vector<saves::FileCall> failed = failedCalls();
        ASSERT_EQ(failed.size(), 1u);
        ASSERT_EQ(failed[0].op, FileOp::Read) << "a load only reads";
        expectEnded(outcome, gamemap::loadFailed);
        EXPECT_FALSE(outcome.applied);
        EXPECT_TRUE(saves::loadBufferPainted()) << "a failed load wrote into the host's load buffer";
    }
    // And the slot still loads.
    EXPECT_EQ(saves::load(slot).result, gamemap::loadSucceeded);
}

} // namespace
} // namespace hxza::e2e
