// Recovery after a commit cut short acts only on files it can prove a save of its own wrote. It is
// cut short itself at each of its calls (the double fault), and so is the clean-up of a save that
// failed, and the slot still loads one whole save;
// a player's own files beside the slot are never touched; a backup the player put back inside the
// crash window is what loads; an older, shorter data file beside a newer cosave loads without it;
// and the loader settles every slot with leftovers when it starts.

#include "SaveCommitTable.h"
#include "ScriptTest.h"
#include "ToolProcess.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace hxza::e2e {
namespace {

using namespace commit;
namespace fs = std::filesystem;

using Folder = std::map<std::string, Bytes>;

Folder folderContents() {
    Folder files;
    if (fs::exists(saves::folder())) {
        for (const std::string& name : saveFolderFiles()) {
            files[name] = fileBytes(saves::file(name));
        }
    }
    return files;
}

void restoreFolder(const Folder& files) {
    fs::remove_all(saves::folder());
    fs::create_directories(saves::folder());
    for (const auto& [name, bytes] : files) {
        writeBytes(saves::file(name), bytes);
    }
}

bool hasLeftovers(const CommitCase& c) {
    const std::vector<std::string> tokens = tokensOf(c.leaves(), c.start);
    return std::any_of(tokens.begin(), tokens.end(),
                       [](const std::string& token) { return token.find('.') != std::string::npos; });
}

// ---- The double fault ----------------------------------------------------------------------

// A save cut short, then the load that settles it failing or stopping at one of its calls: a
// fresh load afterwards finds the same save as without the second fault, and only its files.
class RecoveryFaultTest : public CommitFixture, public ::testing::WithParamInterface<CommitCase> {};

TEST_P(RecoveryFaultTest, RecoveryCutShortAtAnyCallLeavesASlotThatLoadsOneWholeSave) {
    const CommitCase& c = GetParam();
    startAs(c.start);
    c.fault == Fault::Fails ? faults::failCall(c.callNumber()) : faults::stopAfterCall(c.callNumber());
    saves::save(slot);
    faults::clearFaults();
    const Folder cutShort = folderContents();

    // The calls of the load that settles the slot, when nothing goes wrong.
    faults::clearCalls();
    live::scramble();
    saves::load(slot);
    const std::size_t calls = faults::calls().size();
    ASSERT_GT(calls, 6u) << "the load made no call beyond its six existence checks";

    for (const Fault second : {Fault::Fails, Fault::Stops}) {
        for (std::size_t n = 1; n <= calls; ++n) {
            restoreFolder(cutShort);
            faults::clearCalls();
            second == Fault::Fails ? faults::failCall(n) : faults::stopAfterCall(n);
            saves::load(slot);
            const std::vector<faults::Call> made = faults::calls();
            faults::clearFaults();
            ASSERT_GE(made.size(), n);
            SCOPED_TRACE("the load's call " + std::to_string(n) + ", " + callText(made[n - 1]) +
                         (second == Fault::Fails ? ", fails" : ", then the game stops"));
            expectWriteThrough(made);

            faults::clearCalls();
            expectLoadFinds(c.start, c.loads());
            expectWriteThrough(faults::calls());
            if (HasFailure()) {
                return; // the first broken case says enough
            }
        }
    }
}

std::vector<CommitCase> casesWithLeftovers() {
    std::vector<CommitCase> cases;
    for (const CommitCase& c : commitCases()) {
        if (hasLeftovers(c)) {
            cases.push_back(c);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Saves, RecoveryFaultTest, ::testing::ValuesIn(casesWithLeftovers()), caseName);

// A save whose file operation fails cleans up after itself (removes a file it wrote in part,
// rolls back its moves, removes its staged files); the game stopping at any call of that clean-up
// still leaves a slot that loads one whole save, and nothing kept aside: the staged cosave, which
// proves the rest, goes last. It is the previous save, unless the roll-back had not yet moved the
// new cosave out of its place: a settle then finishes the new save.
class CleanUpFaultTest : public CommitFixture, public ::testing::WithParamInterface<CommitCase> {};

bool newCosaveInPlace(const std::vector<faults::Call>& calls) {
    const auto moves = [&](const std::string& text) {
        return std::count_if(calls.begin(), calls.end(), [&](const faults::Call& call) {
            return !call.failed && callText(call) == text;
        });
    };
    return moves("MoveFileExA C.tmp>C") > moves("MoveFileExA C>C.tmp");
}

TEST_P(CleanUpFaultTest, TheGameStoppingWhileAFailedSaveCleansUpLeavesOneWholeSave) {
    const CommitCase& c = GetParam();
    startAs(c.start);
    const Folder before = folderContents();
    const std::size_t failing = c.callNumber();
    faults::failCall(failing);
    saves::save(slot);
    const std::size_t calls = faults::calls().size();
    faults::clearFaults();
    ASSERT_GT(calls, failing) << "the failed save cleaned up nothing";

    for (std::size_t n = failing + 1; n <= calls; ++n) {
        restoreFolder(before);
        faults::clearCalls();
        faults::failCall(failing);
        faults::stopAfterCall(n);
        saves::save(slot);
        const std::vector<faults::Call> made = faults::calls();
        faults::clearFaults();
        ASSERT_EQ(made.size(), n);
        SCOPED_TRACE("the game stops after the clean-up's " + callText(made[n - 1]));
        expectWriteThrough(made);
        expectLoadFinds(c.start, newCosaveInPlace(made) ? Loads::New : Loads::Old);
        if (HasFailure()) {
            return;
        }
    }
}

// The failures that fail the save after it has written something to clean up.
std::vector<CommitCase> failuresThatCleanUp() {
    std::vector<CommitCase> cases;
    for (const CommitCase& c : commitCases()) {
        const std::string call = c.at().call;
        const bool writes = call.rfind("writeFile", 0) == 0 || call.rfind("FlushFileBuffers", 0) == 0 ||
                            call.rfind("MoveFileExA", 0) == 0 || call == "CreateFileA C.tmp" ||
                            call == "CreateFileA H.tmp" || call == "CreateFileA D.tmp";
        if (c.fault == Fault::Fails && c.loads() == Loads::Old && writes) {
            cases.push_back(c);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Saves, CleanUpFaultTest, ::testing::ValuesIn(failuresThatCleanUp()), caseName);

// ---- Files recovery did not write ----------------------------------------------------------

class RecoveryTest : public CommitFixture {
protected:
    std::vector<std::string> logLinesWith(const std::string& text) const {
        std::vector<std::string> lines;
        for (const std::string& line : game.logLines()) {
            if (line.find(text) != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // hxza-cosave's json of a cosave; the loader accepts it.
    std::string cosaveJson(const fs::path& file) const {
        const ToolRun json = runTool("hxza-cosave.exe", "json " + quotedArgument(file));
        EXPECT_EQ(json.exitCode, 0u) << json.output;
        return json.output;
    }

    // What hxza-cosave says the cosave records of its data file.
    static std::string bindingText(const Bytes& data) {
        char text[96];
        std::snprintf(text, sizeof text, "\"dataLength\": %zu, \"dataHash\": \"%016llx\"", data.size(),
                      static_cast<unsigned long long>(fnv1a(data)));
        return text;
    }
};

// Save editors and players keep copies beside a save under names of their own: a load and a save
// leave them as they are, and say nothing of a save cut short.
TEST_F(RecoveryTest, APlayersOwnCopiesBesideTheSlotAreNeverTouched) {
    startAs(Start::FullSave);
    const Folder copies = {
        {"0007.bin.bak", {1, 2, 3}},
        {"cosave_0007.bin.bak", {4, 5}},
        {"slot_0007.bin.tmp", {6}},
        {"0007.bin.old", {7, 8}},
        {"cosave_0007.bak", {9}},
    };
    for (const auto& [name, bytes] : copies) {
        writeBytes(saves::file(name), bytes);
    }
    faults::clearCalls();
    expectEnded(saves::load(slot), gamemap::loadSucceeded);
    expectEnded(saves::save(slot), gamemap::saveSucceeded);
    expectEnded(saves::load(slot), gamemap::loadSucceeded);

    for (const auto& [name, bytes] : copies) {
        ASSERT_TRUE(fs::exists(saves::file(name))) << name;
        EXPECT_EQ(fileBytes(saves::file(name)), bytes) << name;
    }
    std::vector<std::string> expected = slotFiles(slot);
    for (const auto& entry : copies) {
        expected.push_back(entry.first);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(saveFolderFiles(), expected);
    for (const faults::Call& call : faults::calls()) {
        EXPECT_EQ(copies.count(call.file), 0u) << callText(call) << " touched a player's file";
    }
    EXPECT_EQ(logLinesWith("cut short"), std::vector<std::string>{});
    EXPECT_EQ(logLinesWith("Kept "), std::vector<std::string>{});
}

// Save A, save B, save C cut short; the slot looks empty, so the player puts back a backup of A's
// three files. Whether C's cosave had gone in or not, A is what loads, cosave and all; the files
// C's commit left are kept aside, none is moved over A's or deleted, and the slot saves again.
struct RestoreRow {
    const char* name;
    const char* stop;                 // the call of C's save after which the game stops
    std::vector<std::string> kept;    // what the leftovers are kept as, in order
    const char* summary;              // the log line that says what was done with the slot
};

const RestoreRow restoreRows[] = {
    {"BeforeTheCosaveWentIn", "MoveFileExA d>d.bak",
     {"cosave_0007.kept.bin", "slot_0007.kept.bin", "0007.kept.bin", "0007.kept-2.bin", "slot_0007.kept-2.bin",
      "cosave_0007.kept-2.bin"},
     "was cut short, and the slot's files changed after that: they stay as they are, and the files that save left "
     "are kept aside."},
    {"AfterTheCosaveWentIn", "MoveFileExA C.tmp>C",
     {"cosave_0007.kept.bin", "slot_0007.kept.bin", "0007.kept.bin", "0007.kept-2.bin", "slot_0007.kept-2.bin"},
     "holds files of a save that the loader cannot prove it wrote: they are kept aside, and the slot's files stay as "
     "they are."},
};

class RestoreTest : public RecoveryTest, public ::testing::WithParamInterface<RestoreRow> {};

TEST_P(RestoreTest, ABackupPutBackInsideTheCrashWindowIsWhatLoads) {
    const RestoreRow& row = GetParam();
    live::install({{450, 10}, 500}); // scans beyond the block's 400 come back from A's cosave only
    saves::setSlotHeaderData(1);
    ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
    const live::Snapshot savedA = live::snapshot();
    const std::vector<Bytes> backupA = slotFileBytes(slot);
    live::scramble();
    saves::setSlotHeaderData(2);
    ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
    const Folder filesB = folderContents();
    live::scramble();
    saves::setSlotHeaderData(3);
    const auto stopRow = std::find_if(std::begin(commitRows), std::end(commitRows),
                                      [&](const CommitRow& r) { return std::string(r.call) == row.stop; });
    faults::clearCalls();
    faults::stopAfterCall(CommitCase{Start::FullSave, static_cast<std::size_t>(stopRow - std::begin(commitRows)),
                                     Fault::Stops}
                              .callNumber());
    saves::save(slot);
    faults::clearFaults();

    const std::vector<std::string> names = slotFiles(slot);
    for (std::size_t i = 0; i < names.size(); ++i) {
        writeBytes(saves::file(names[i]), backupA[i]);
    }
    live::scramble();
    const saves::Outcome loaded = saves::load(slot);

    expectEnded(loaded, gamemap::loadSucceeded);
    ASSERT_TRUE(loaded.applied);
    EXPECT_EQ(live::differences(savedA, live::snapshot()), std::vector<std::string>{});
    EXPECT_TRUE(slotFileBytes(slot) == backupA) << "the restored files were changed";
    std::vector<std::string> expected = names;
    expected.insert(expected.end(), row.kept.begin(), row.kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(saveFolderFiles(), expected);
    // B's files, moved aside by C's commit, are kept whole.
    for (const auto& [name, bytes] : filesB) {
        const std::string keptAs = name.substr(0, name.size() - 4) + ".kept.bin";
        ASSERT_TRUE(fs::exists(saves::file(keptAs))) << keptAs;
        EXPECT_TRUE(fileBytes(saves::file(keptAs)) == bytes) << keptAs << " is not B's " << name;
    }
    EXPECT_EQ(logLinesWith("Kept ").size(), row.kept.size());
    EXPECT_EQ(logLinesWith(row.summary).size(), 1u) << row.summary;
    EXPECT_NE(cosaveJson(saves::file("cosave_0007.bin")).find(bindingText(backupA[0])), std::string::npos)
        << "the cosave in place does not belong to the data file in place";

    // The slot is not stuck: it saves and loads.
    live::scramble();
    const live::Snapshot latest = live::snapshot();
    expectEnded(saves::save(slot), gamemap::saveSucceeded);
    live::scramble();
    expectEnded(saves::load(slot), gamemap::loadSucceeded);
    EXPECT_EQ(live::differences(latest, live::snapshot()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Saves, RestoreTest, ::testing::ValuesIn(restoreRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A data file of another length than its cosave records is another save, shorter or not: the
// cosave is kept aside and not applied, and the data file loads.
TEST_F(RecoveryTest, AShorterDataFileBesideANewerCosaveLoadsWithoutIt) {
    const struct {
        const char* what;
        std::uint32_t length; // of the older save in the slot's data file
        bool savedSo;         // a save of that length, or the newer file cut
    } rows[] = {
        {"an older save of 1000 bytes", 1000, true},
        {"the data file one byte short", gamemap::saveBlockSize - 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(saves::folder());
        Bytes olderData;
        if (row.savedSo) {
            ASSERT_EQ(saves::save(slot, row.length).result, gamemap::saveSucceeded);
            olderData = fileBytes(saves::file("0007.bin"));
            live::scramble();
        }
        ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
        const Bytes newerCosave = fileBytes(saves::file("cosave_0007.bin"));
        if (!row.savedSo) {
            olderData = fileBytes(saves::file("0007.bin"));
            olderData.resize(row.length);
        }
        writeBytes(saves::file("0007.bin"), olderData);

        saves::paintLoadBuffer();
        const std::size_t linesBefore = game.logLines().size();
        const saves::Outcome loaded = saves::load(slot);

        expectEnded(loaded, gamemap::loadSucceeded);
        EXPECT_TRUE(loaded.applied);
        EXPECT_EQ(saves::loadedLength(), row.length);
        EXPECT_EQ(saveFolderFiles(),
                  (std::vector<std::string>{"0007.bin", "cosave_0007.unmatched.bin", "slot_0007.bin"}));
        EXPECT_EQ(fileBytes(saves::file("cosave_0007.unmatched.bin")), newerCosave);
        const std::string warning = "[ warning] Cosave " + hostSavePath("cosave_0007.bin") +
                                    " belongs to another save than " + hostSavePath("0007.bin") +
                                    ": its sections are not applied; it is kept as " +
                                    hostSavePath("cosave_0007.unmatched.bin") + ".";
        const std::vector<std::string> lines = game.logLines();
        const std::vector<std::string> loadLines(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end());
        EXPECT_EQ(countOf(loadLines, warning), 1u) << warning;
        EXPECT_NE(cosaveJson(saves::file("cosave_0007.unmatched.bin")).find("\"dataLength\": 843568"),
                  std::string::npos);
        fs::remove(saves::file("cosave_0007.unmatched.bin"));
    }
}

// A game that died mid-save left slots with leftovers; the next start of the loader settles every
// one of them before the game lists its saves. Here a second game (hxza-run) starts on a copy of
// the save folder.
TEST_F(RecoveryTest, EverySlotWithLeftoversIsSettledWhenTheLoaderStarts) {
    struct Slot {
        int number;
        const char* stop; // none: no leftovers
    };
    const Slot slots[] = {{3, "MoveFileExA C.tmp>C"}, {7, "MoveFileExA d>d.bak"}, {8, nullptr}};
    std::map<std::string, Bytes> expected;
    for (const Slot& s : slots) {
        ASSERT_EQ(saves::save(s.number).result, gamemap::saveSucceeded);
        live::scramble();
        if (s.stop == nullptr) {
            continue;
        }
        const auto stopRow = std::find_if(std::begin(commitRows), std::end(commitRows),
                                          [&](const CommitRow& r) { return std::string(r.call) == s.stop; });
        const CommitCase stopped{Start::FullSave, static_cast<std::size_t>(stopRow - std::begin(commitRows)),
                                 Fault::Stops};
        const Folder before = folderContents();
        faults::clearCalls();
        faults::stopAfterCall(stopped.callNumber());
        saves::save(s.number);
        faults::clearFaults();
        // Which of each slot file's copies the settle keeps: the previous save's for a commit
        // undone, the staged one for a commit finished.
        char names[3][32];
        std::snprintf(names[0], sizeof names[0], "cosave_%04d.bin", s.number);
        std::snprintf(names[1], sizeof names[1], "slot_%04d.bin", s.number);
        std::snprintf(names[2], sizeof names[2], "%04d.bin", s.number);
        for (const char* name : names) {
            const bool finished = stopped.loads() == Loads::New;
            const std::string source = finished && !fs::exists(saves::file(name)) ? std::string(name) + ".hxza-tmp"
                                                                                   : std::string(name);
            expected[name] = finished ? fileBytes(saves::file(source)) : before.at(name);
        }
    }
    // Bytes of a tool's, not of a save: kept aside, not used.
    writeBytes(saves::file("0008.bin.hxza-tmp"), {1, 2, 3});
    for (const int number : {8}) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.bin", number);
        expected[name] = fileBytes(saves::file(name));
    }

    const fs::path other = game.folder() / "second-game";
    fs::create_directories(other / "save");
    for (const std::string& name : saveFolderFiles()) {
        fs::copy_file(saves::file(name), other / "save" / name);
    }
    fs::copy_file(refhost::Scenario::programFolder() / "HXZAModLoader.dll", other / "HXZAModLoader.dll");
    const ToolRun run = runTool("hxza-run.exe", quotedArgument(other) + " \"frames 1\"");
    EXPECT_EQ(run.exitCode, 0u) << run.output;

    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(other / "save")) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"0003.bin", "0007.bin", "0008.bin", "0008.kept.bin", "cosave_0003.bin",
                                               "cosave_0007.bin", "cosave_0008.bin", "slot_0003.bin", "slot_0007.bin",
                                               "slot_0008.bin"}));
    for (const auto& [name, bytes] : expected) {
        EXPECT_TRUE(fs::exists(other / "save" / name) && fileBytes(other / "save" / name) == bytes)
            << name << " does not hold the save it should";
    }
    for (const char* said : {"A save of slot 3 in ", "was cut short after it had put a file in place",
                             "A save of slot 7 in ", "was cut short before it had put a file in place",
                             "Slot 8 in ", "0008.bin.hxza-tmp as "}) {
        EXPECT_NE(run.output.find(said), std::string::npos) << "no \"" << said << "\" in\n" << run.output;
    }
    const std::size_t settled = run.output.find("was cut short before");
    EXPECT_LT(settled, run.output.find("Loading plugins...")) << "slots are settled during start-up";
}

} // namespace
} // namespace hxza::e2e
