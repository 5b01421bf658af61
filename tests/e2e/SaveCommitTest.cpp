// A save replaces the slot's three files as one step: whatever file operation fails, and wherever
// the game stops, the slot afterwards loads one whole save, the previous one or the new one, and
// each file on disk is wholly one save's or the other's. The table is in SaveCommitTable.h.

#include "SaveCommitTable.h"

#include <windows.h>

namespace hxza::e2e {
namespace {

using namespace commit;

class CommitTest : public CommitFixture, public ::testing::WithParamInterface<CommitCase> {};

TEST_P(CommitTest, SlotLoadsOneWholeSaveAfterAnyFileOperationFailsOrStops) {
    const CommitCase& c = GetParam();
    const bool fails = c.fault == Fault::Fails;
    const std::size_t n = c.callNumber();
    startAs(c.start);

    fails ? faults::failCall(n) : faults::stopAfterCall(n);
    const saves::Outcome outcome = saves::save(slot);
    const std::vector<faults::Call> made = faults::calls();
    faults::clearFaults();

    // The save's calls up to the fault are the table's.
    ASSERT_GE(made.size(), n);
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < n; ++i) {
        calls.push_back(callText(made[i]));
    }
    const std::vector<std::string> expectedCalls = tableCalls(c.start);
    EXPECT_EQ(calls, std::vector<std::string>(expectedCalls.begin(), expectedCalls.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_EQ(made[n - 1].failed, fails);
    expectWriteThrough(made);
    if (fails) {
        expectEnded(outcome, c.loads() == Loads::New ? gamemap::saveSucceeded : gamemap::saveFailed);
    } else {
        EXPECT_EQ(made.size(), n) << "the game went on after it stopped";
        EXPECT_FALSE(outcome.endedThroughEndThread);
    }
    expectFiles(tokensOf(c.leaves(), c.start));

    // A fresh load settles the slot and applies one whole save, moving only files of the commit.
    faults::clearCalls();
    expectLoadFinds(c.start, c.loads());
    expectWriteThrough(faults::calls());
}

INSTANTIATE_TEST_SUITE_P(Saves, CommitTest, ::testing::ValuesIn(commitCases()), caseName);

// A save without a fault makes exactly the table's calls, for each state the slot starts in.
class CleanSaveTest : public CommitFixture, public ::testing::WithParamInterface<Start> {};

TEST_P(CleanSaveTest, MakesTheTablesCallsAndLeavesTheNewSaveAlone) {
    startAs(GetParam());
    expectEnded(saves::save(slot), gamemap::saveSucceeded);
    std::vector<std::string> calls;
    for (const faults::Call& call : faults::calls()) {
        calls.push_back(callText(call));
    }
    EXPECT_EQ(calls, tableCalls(GetParam()));
    expectWriteThrough(faults::calls());
    expectFiles(tokensOf("C H D", GetParam()));
    expectLoadFinds(GetParam(), Loads::New);
}

INSTANTIATE_TEST_SUITE_P(Saves, CleanSaveTest, ::testing::ValuesIn(starts),
                         [](const auto& info) { return std::string(startName(info.param)); });

// A save after one that was cut short settles the slot first, either way, and then saves whole.
TEST_F(CommitTest, SaveAfterACutShortSaveSettlesTheSlotFirst) {
    for (const char* stop : {"MoveFileExA d>d.bak", "MoveFileExA C.tmp>C"}) {
        SCOPED_TRACE(std::string("stopped after ") + stop);
        ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
        const auto row = std::find_if(std::begin(commitRows), std::end(commitRows),
                                      [&](const CommitRow& r) { return std::string(r.call) == stop; });
        const CommitCase stopped{Start::FullSave, static_cast<std::size_t>(row - std::begin(commitRows)), Fault::Stops};
        live::scramble();
        faults::clearCalls();
        faults::stopAfterCall(stopped.callNumber());
        saves::save(slot);
        faults::clearFaults();
        ASSERT_EQ(saveFolderFiles(), namesOf(tokensOf(stopped.leaves(), Start::FullSave)));

        live::scramble();
        const live::Snapshot latest = live::snapshot();
        expectEnded(saves::save(slot), gamemap::saveSucceeded);
        EXPECT_EQ(saveFolderFiles(), slotFiles(slot));
        live::scramble();
        expectEnded(saves::load(slot), gamemap::loadSucceeded);
        EXPECT_EQ(live::differences(latest, live::snapshot()), std::vector<std::string>{});
    }
    const std::vector<std::string> log = game.logLines();
    const auto logged = [&](const std::string& text) {
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.rfind("[ warning] A save of slot 7 in ", 0) == 0 && line.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(logged("was cut short before it had put a file in place; the previous save stays."));
    EXPECT_TRUE(logged("was cut short after it had put a file in place; the rest of it was put in place."));
}

// What virus scanners and file-sync programs do: hold a slot file open without delete sharing,
// so that it can be neither renamed nor replaced.
TEST_F(CommitTest, SlotFileHeldOpenFailsTheSaveAndKeepsThePreviousOne) {
    for (const char* held : {"slot_0007.bin", "0007.bin"}) {
        SCOPED_TRACE(held);
        ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
        const live::Snapshot previous = live::snapshot();
        const std::vector<Bytes> files = slotFileBytes(slot);
        const HANDLE handle = CreateFileA(saves::file(held).string().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        live::scramble();

        expectEnded(saves::save(slot), gamemap::saveFailed);
        CloseHandle(handle);

        EXPECT_EQ(saveFolderFiles(), slotFiles(slot));
        EXPECT_TRUE(slotFileBytes(slot) == files) << "the previous save was changed";
        const std::vector<std::string> log = game.logLines();
        const std::string line = std::string("\\") + held + " (error " + std::to_string(ERROR_SHARING_VIOLATION) + ")";
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
            return l.rfind("[   error] Could not replace ", 0) == 0 && l.size() >= line.size() &&
                   l.compare(l.size() - line.size(), line.size(), line) == 0;
        })) << "no line that names " << held << " and the system's error " << ERROR_SHARING_VIOLATION;
        live::scramble();
        expectEnded(saves::load(slot), gamemap::loadSucceeded);
        EXPECT_EQ(live::differences(previous, live::snapshot()), std::vector<std::string>{});
    }
}

} // namespace
} // namespace hxza::e2e
