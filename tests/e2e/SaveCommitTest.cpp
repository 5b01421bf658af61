// A save replaces the slot's three files as one step: whatever file operation fails, and wherever
// the game stops, the slot afterwards loads one whole save, the previous one or the new one.

#include "SaveTest.h"

#include "FileFaults.h"

#include <windows.h>

#include <cctype>
#include <sstream>

namespace hxza::e2e {
namespace {

namespace faults = refhost::filefaults;

constexpr int slot = 7;
const live::Contents fullState{{450, 10}, 500}; // scans and seen entries beyond the block's 400

// Files of slot 7 in short: C cosave_0007.bin, H slot_0007.bin, D 0007.bin, each maybe with the
// staged (.tmp) or backup (.bak) suffix.
const std::pair<const char*, const char*> shortNames[] = {
    {"cosave_0007.bin", "C"}, {"slot_0007.bin", "H"}, {"0007.bin", "D"}};

std::string shortName(const std::string& file) {
    for (const auto& [name, letter] : shortNames) {
        if (file.rfind(name, 0) == 0) {
            return letter + file.substr(std::strlen(name));
        }
    }
    return file;
}

std::string longName(const std::string& file) {
    for (const auto& [name, letter] : shortNames) {
        if (file.rfind(letter, 0) == 0) {
            return name + file.substr(1);
        }
    }
    return file;
}

// "C H.bak" as the sorted list of file names saveFolderFiles() gives.
std::vector<std::string> filesOf(const char* text) {
    std::istringstream in(text);
    std::vector<std::string> names;
    for (std::string file; in >> file;) {
        names.push_back(longName(file));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A recorded call as the table writes it: "MoveFileExA C.tmp>C".
std::string callText(const faults::Call& call) {
    return call.function + " " + shortName(call.file) + (call.target.empty() ? "" : ">" + shortName(call.target));
}

enum class Loads { Old, New }; // the load succeeds and applies the previous save, or the new one

struct CommitRow {
    const char* call;         // the operation, in the order a save of a slot with a save makes them
    const char* failedLeaves; // files on disk when it fails
    Loads failedLoads;
    const char* stoppedLeaves; // files on disk when the game stops right after it
    Loads stoppedLoads;
};

// A save first settles a commit that was cut short (six existence checks), stages the cosave,
// header and data files (host routines), flushes them, moves the previous files to their backup
// names and the staged ones into place, and removes the backups.
const CommitRow commitRows[] = {
    // call                        fails: files on disk       loads       stops: files on disk              loads
    {"GetFileAttributesW C.tmp",   "C H D",                   Loads::Old, "C H D",                          Loads::Old},
    {"GetFileAttributesW C.bak",   "C H D",                   Loads::Old, "C H D",                          Loads::Old},
    {"GetFileAttributesW H.tmp",   "C H D",                   Loads::Old, "C H D",                          Loads::Old},
    {"GetFileAttributesW H.bak",   "C H D",                   Loads::Old, "C H D",                          Loads::Old},
    {"GetFileAttributesW D.tmp",   "C H D",                   Loads::Old, "C H D",                          Loads::Old},
    {"GetFileAttributesW D.bak",   "C H D",                   Loads::Old, "C H D",                          Loads::Old},
    // a staged file is deleted before it is written; failing to delete what is not there is harmless
    {"deleteFile C.tmp",           "C H D",                   Loads::New, "C H D",                          Loads::Old},
    {"writeFile C.tmp",            "C H D",                   Loads::Old, "C C.tmp H D",                    Loads::Old},
    {"deleteFile H.tmp",           "C H D",                   Loads::New, "C C.tmp H D",                    Loads::Old},
    {"writeFile H.tmp",            "C H D",                   Loads::Old, "C C.tmp H H.tmp D",              Loads::Old},
    {"deleteFile D.tmp",           "C H D",                   Loads::New, "C C.tmp H H.tmp D",              Loads::Old},
    {"writeFile D.tmp",            "C H D",                   Loads::Old, "C C.tmp H H.tmp D D.tmp",        Loads::Old},
    {"CreateFileA C.tmp",          "C H D",                   Loads::Old, "C C.tmp H H.tmp D D.tmp",        Loads::Old},
    {"FlushFileBuffers C.tmp",     "C H D",                   Loads::Old, "C C.tmp H H.tmp D D.tmp",        Loads::Old},
    {"CreateFileA H.tmp",          "C H D",                   Loads::Old, "C C.tmp H H.tmp D D.tmp",        Loads::Old},
    {"FlushFileBuffers H.tmp",     "C H D",                   Loads::Old, "C C.tmp H H.tmp D D.tmp",        Loads::Old},
    {"CreateFileA D.tmp",          "C H D",                   Loads::Old, "C C.tmp H H.tmp D D.tmp",        Loads::Old},
    {"FlushFileBuffers D.tmp",     "C H D",                   Loads::Old, "C C.tmp H H.tmp D D.tmp",        Loads::Old},
    // while the staged cosave is there, a settle undoes the commit...
    {"MoveFileExA C>C.bak",        "C H D",                   Loads::Old, "C.bak C.tmp H H.tmp D D.tmp",    Loads::Old},
    {"MoveFileExA H>H.bak",        "C H D",                   Loads::Old, "C.bak C.tmp H.bak H.tmp D D.tmp", Loads::Old},
    {"MoveFileExA D>D.bak",        "C H D",                   Loads::Old, "C.bak C.tmp H.bak H.tmp D.bak D.tmp", Loads::Old},
    // ...once it is in place, a settle finishes it
    {"MoveFileExA C.tmp>C",        "C H D",                   Loads::Old, "C C.bak H.bak H.tmp D.bak D.tmp", Loads::New},
    {"MoveFileExA H.tmp>H",        "C H D",                   Loads::Old, "C C.bak H H.bak D.bak D.tmp",    Loads::New},
    {"MoveFileExA D.tmp>D",        "C H D",                   Loads::Old, "C C.bak H H.bak D D.bak",        Loads::New},
    // the new save is whole: a backup left over goes at the next save or load
    {"DeleteFileA C.bak",          "C C.bak H D",             Loads::New, "C H H.bak D D.bak",              Loads::New},
    {"DeleteFileA H.bak",          "C H H.bak D",             Loads::New, "C H D D.bak",                    Loads::New},
    {"DeleteFileA D.bak",          "C H D D.bak",             Loads::New, "C H D",                          Loads::New},
};

enum class Fault { Fails, Stops };

struct CommitCase {
    std::size_t index; // into commitRows
    Fault fault;
};

void PrintTo(const CommitCase& c, std::ostream* out) {
    *out << commitRows[c.index].call << (c.fault == Fault::Fails ? " fails" : ", then the game stops");
}

class CommitTest : public SaveTest, public ::testing::WithParamInterface<CommitCase> {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        faults::install(GetModuleHandleA("HXZAModLoader.dll"), saves::folder());
        live::install(fullState);
    }
};

TEST_P(CommitTest, SlotLoadsOneWholeSaveAfterAnyFileOperationFailsOrStops) {
    const CommitRow& row = commitRows[GetParam().index];
    const bool fails = GetParam().fault == Fault::Fails;
    const std::size_t n = GetParam().index + 1;

    // The previous save. Its calls are those of every save: the table's, in order.
    ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
    const live::Snapshot previous = live::snapshot();
    std::vector<std::string> calls;
    for (const faults::Call& call : faults::calls()) {
        calls.push_back(callText(call));
    }
    std::vector<std::string> tableCalls;
    for (const CommitRow& each : commitRows) {
        tableCalls.push_back(each.call);
    }
    ASSERT_EQ(calls, tableCalls);

    // The new save meets the fault.
    live::scramble();
    const live::Snapshot next = live::snapshot();
    faults::clearCalls();
    fails ? faults::failCall(n) : faults::stopAfterCall(n);
    const saves::Outcome outcome = saves::save(slot);
    const std::vector<faults::Call> made = faults::calls();
    faults::clearFaults();

    ASSERT_GE(made.size(), n);
    EXPECT_EQ(callText(made[n - 1]), row.call);
    EXPECT_EQ(made[n - 1].failed, fails);
    const Loads expected = fails ? row.failedLoads : row.stoppedLoads;
    if (fails) {
        expectEnded(outcome, expected == Loads::New ? gamemap::saveSucceeded : gamemap::saveFailed);
    } else {
        EXPECT_EQ(made.size(), n) << "the game went on after it stopped";
        EXPECT_FALSE(outcome.endedThroughEndThread);
    }
    EXPECT_EQ(saveFolderFiles(), filesOf(fails ? row.failedLeaves : row.stoppedLeaves));

    // A fresh load settles the slot and applies one whole save.
    live::scramble();
    const saves::Outcome loaded = saves::load(slot);
    expectEnded(loaded, gamemap::loadSucceeded);
    ASSERT_TRUE(loaded.applied);
    EXPECT_EQ(live::differences(expected == Loads::Old ? previous : next, live::snapshot()),
              std::vector<std::string>{});
    EXPECT_EQ(saveFolderFiles(), slotFiles(slot)) << "a load leaves the slot's three files and nothing else";
}

std::vector<CommitCase> commitCases() {
    std::vector<CommitCase> cases;
    for (std::size_t i = 0; i < std::size(commitRows); ++i) {
        cases.push_back({i, Fault::Fails});
        cases.push_back({i, Fault::Stops});
    }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<CommitCase>& info) {
    std::string name = (info.param.index < 9 ? "0" : "") + std::to_string(info.param.index + 1) + "_";
    for (const char c : std::string(commitRows[info.param.index].call)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : c == '>' ? "To" : c == ' ' ? "_" : "";
    }
    return name + (info.param.fault == Fault::Fails ? "_Fails" : "_Stops");
}

INSTANTIATE_TEST_SUITE_P(Saves, CommitTest, ::testing::ValuesIn(commitCases()), caseName);

// A save after one that was cut short settles the slot first, either way, and then saves whole.
TEST_F(CommitTest, SaveAfterACutShortSaveSettlesTheSlotFirst) {
    for (const char* stop : {"MoveFileExA D>D.bak", "MoveFileExA C.tmp>C"}) {
        SCOPED_TRACE(std::string("stopped after ") + stop);
        ASSERT_EQ(saves::save(slot).result, gamemap::saveSucceeded);
        const auto row = std::find_if(std::begin(commitRows), std::end(commitRows),
                                      [&](const CommitRow& r) { return std::string(r.call) == stop; });
        live::scramble();
        faults::clearCalls();
        faults::stopAfterCall(static_cast<std::size_t>(row - std::begin(commitRows)) + 1);
        saves::save(slot);
        faults::clearFaults();
        ASSERT_EQ(saveFolderFiles(), filesOf(row->stoppedLeaves));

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
