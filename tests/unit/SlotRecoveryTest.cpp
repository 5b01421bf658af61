// Settling a slot after a commit was cut short: what recovery does with each file it finds, decided
// by the commit's record alone (SlotRecovery.h). The files on disk and the expected steps are
// written out per row; the Windows side that carries them out is tested end to end
// (tests/e2e/SaveRecoveryTest.cpp).

#include "cosave/SlotRecovery.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace hxza::cosave;

// Bytes of the files a row names: the record says the commit replaced the old ones and staged the
// new ones; another file holds other bytes.
constexpr FileDigest oldFile[] = {{100, 0xC0}, {784, 0xC1}, {843568, 0xC2}};
constexpr FileDigest newFile[] = {{120, 0xA0}, {784, 0xA1}, {843568, 0xA2}};
constexpr FileDigest otherFile{784, 0xEEEE};
// A cosave holding the record, and one holding none (another loader's, or a file cut short).
constexpr FileDigest recordFile{120, 0xA0};
constexpr FileDigest noRecordFile{64, 0xBB};

const char* const fileLetters = "CHD";

SlotFile fileOf(char letter) {
    return static_cast<SlotFile>(std::string_view(fileLetters).find(letter));
}

std::string placeText(SlotFile file, Copy copy) {
    const char* suffix = copy == Copy::Staged ? ".tmp" : copy == Copy::Backup ? ".bak" : "";
    return std::string(1, fileLetters[file]) + suffix;
}

struct Row {
    const char* what;
    const char* replaced; // the files in place before the commit, as its record names them
    // Files on disk, each "<file>[.tmp|.bak]=<bytes>": C, H, D the cosave, header and data file;
    // o the old file the record names, n the new one, x other bytes, r the cosave holding the
    // record, R a cosave holding none.
    const char* disk;
    RecoveryCase kind;
    const char* steps; // "<step> <file>" separated by "; "
};

const Row rows[] = {
    // A save stops at each point of its commit (a full save before it).
    {"settled slot", "CHD", "C=o H=o D=o", RecoveryCase::Nothing, ""},
    {"staged, nothing moved", "CHD", "C=o H=o D=o C.tmp=r H.tmp=n D.tmp=n", RecoveryCase::Undo,
     "remove D.tmp; remove H.tmp; remove C.tmp"},
    {"staged cosave only", "CHD", "C=o H=o D=o C.tmp=r", RecoveryCase::Undo, "remove C.tmp"},
    {"cosave backed up", "CHD", "C.bak=o H=o D=o C.tmp=r H.tmp=n D.tmp=n", RecoveryCase::Undo,
     "put back C.bak; remove D.tmp; remove H.tmp; remove C.tmp"},
    {"all backed up", "CHD", "C.bak=o H.bak=o D.bak=o C.tmp=r H.tmp=n D.tmp=n", RecoveryCase::Undo,
     "put back D.bak; put back H.bak; put back C.bak; remove D.tmp; remove H.tmp; remove C.tmp"},
    {"a backup put back already", "CHD", "C=o C.bak=o H=o D=o C.tmp=r", RecoveryCase::Undo,
     "remove C.bak; remove C.tmp"},
    {"cosave in place", "CHD", "C=r C.bak=o H.bak=o D.bak=o H.tmp=n D.tmp=n", RecoveryCase::Finish,
     "put in place H.tmp; put in place D.tmp; remove D.bak; remove H.bak; remove C.bak"},
    {"header in place", "CHD", "C=r H=n C.bak=o H.bak=o D.bak=o D.tmp=n", RecoveryCase::Finish,
     "put in place D.tmp; remove D.bak; remove H.bak; remove C.bak"},
    {"a backup left over", "CHD", "C=r H=n D=n C.bak=o", RecoveryCase::Finish, "remove C.bak"},
    {"a staged file in place already", "CHD", "C=r H=n D=n H.tmp=n", RecoveryCase::Finish, "remove H.tmp"},
    // Other starting states: an empty slot, a save made before the loader (no cosave).
    {"empty slot, staged", "", "C.tmp=r H.tmp=n D.tmp=n", RecoveryCase::Undo,
     "remove D.tmp; remove H.tmp; remove C.tmp"},
    {"empty slot, cosave in place", "", "C=r H.tmp=n D.tmp=n", RecoveryCase::Finish,
     "put in place H.tmp; put in place D.tmp"},
    {"save before the loader, backed up", "HD", "H.bak=o D.bak=o C.tmp=r H.tmp=n D.tmp=n", RecoveryCase::Undo,
     "put back D.bak; put back H.bak; remove D.tmp; remove H.tmp; remove C.tmp"},
    {"save before the loader, cosave in place", "HD", "C=r H.bak=o D.bak=o H.tmp=n D.tmp=n", RecoveryCase::Finish,
     "put in place H.tmp; put in place D.tmp; remove D.bak; remove H.bak"},

    // Files the record does not prove are kept aside, never moved into place or removed.
    {"a staged file written in part", "CHD", "C=o H=o D=o C.tmp=r H.tmp=n D.tmp=x", RecoveryCase::Undo,
     "keep aside D.tmp (unproven); remove H.tmp; remove C.tmp"},
    {"a backup of a file the commit did not replace", "", "C.tmp=r D.bak=x", RecoveryCase::Undo,
     "keep aside D.bak (unproven); remove C.tmp"},
    {"a file of ours named by no record (another save's leftover)", "CHD", "C=r H=n D=n D.bak=x",
     RecoveryCase::Unproven, "keep aside D.bak (unproven)"},
    {"staged files without their staged cosave", "CHD", "C=r H=n D=n H.tmp=x D.tmp=x", RecoveryCase::Unproven,
     "keep aside D.tmp (unproven); keep aside H.tmp (unproven)"},
    {"a staged cosave without a record", "CHD", "C=o H=o D=o C.tmp=R H.tmp=n", RecoveryCase::Unproven,
     "keep aside H.tmp (unproven); keep aside C.tmp (unproven)"},
    {"leftovers and no cosave", "CHD", "H=x D=x H.bak=x D.tmp=x", RecoveryCase::Unproven,
     "keep aside H.bak (unproven); keep aside D.tmp (unproven)"},
    {"leftovers beside a cosave without a record", "CHD", "C=R H=x D=x C.bak=x H.tmp=x", RecoveryCase::Unproven,
     "keep aside C.bak (unproven); keep aside H.tmp (unproven)"},

    // A slot changed after the commit was cut short: what is in place stays, every leftover is
    // kept aside. A player put back a backup of an older save while the slot looked empty ...
    {"restored before the cosave went in", "CHD", "C=x H=x D=x C.bak=o H.bak=o D.bak=o C.tmp=r H.tmp=n D.tmp=n",
     RecoveryCase::SlotChanged,
     "keep aside C.bak (slot changed); keep aside H.bak (slot changed); keep aside D.bak (slot changed); "
     "keep aside D.tmp (slot changed); keep aside H.tmp (slot changed); keep aside C.tmp (slot changed)"},
    // ... or after it: the restored cosave, with a record of its own, is the record then.
    {"restored after the cosave went in", "CHD", "C=r H=n D=n C.bak=x H.bak=x D.bak=x H.tmp=x D.tmp=x",
     RecoveryCase::Unproven,
     "keep aside C.bak (unproven); keep aside H.bak (unproven); keep aside D.bak (unproven); "
     "keep aside D.tmp (unproven); keep aside H.tmp (unproven)"},
    {"one file restored while undoing", "CHD", "C.bak=o H=o D=x D.bak=o C.tmp=r", RecoveryCase::SlotChanged,
     "keep aside C.bak (slot changed); keep aside D.bak (slot changed); keep aside C.tmp (slot changed)"},
    {"one file restored while finishing", "CHD", "C=r H=x H.tmp=n D.tmp=n D.bak=o", RecoveryCase::SlotChanged,
     "keep aside D.bak (slot changed); keep aside D.tmp (slot changed); keep aside H.tmp (slot changed)"},
    {"a file where the empty slot had none", "", "D=x C.tmp=r D.tmp=n", RecoveryCase::SlotChanged,
     "keep aside D.tmp (slot changed); keep aside C.tmp (slot changed)"},
};

SlotCommit recordOf(std::string_view replaced) {
    SlotCommit record;
    for (const char letter : replaced) {
        record.replaced[fileOf(letter)] = oldFile[fileOf(letter)];
    }
    record.staged[HeaderFile] = newFile[HeaderFile];
    record.staged[DataFile] = newFile[DataFile];
    return record;
}

SlotSurvey surveyOf(const Row& row) {
    SlotSurvey survey;
    std::optional<bool> recordStaged;
    std::istringstream disk(row.disk);
    for (std::string item; disk >> item;) {
        const SlotFile file = fileOf(item[0]);
        const Copy copy = item[1] == '=' ? Copy::InPlace : item[2] == 't' ? Copy::Staged : Copy::Backup;
        const char bytes = item.back();
        const FileDigest digest = bytes == 'o'   ? oldFile[file]
                                  : bytes == 'n' ? newFile[file]
                                  : bytes == 'r' ? recordFile
                                  : bytes == 'R' ? noRecordFile
                                                 : otherFile;
        survey.files[file][static_cast<std::size_t>(copy)] = digest;
        if (file == CosaveFile && (bytes == 'r' || bytes == 'R') && (copy == Copy::Staged || !recordStaged)) {
            recordStaged = copy == Copy::Staged;
            survey.record = bytes == 'r' ? std::optional<SlotCommit>(recordOf(row.replaced)) : std::nullopt;
        }
    }
    return survey;
}

std::string stepsText(const std::vector<RecoveryAction>& actions) {
    std::string text;
    for (const RecoveryAction& action : actions) {
        text += text.empty() ? "" : "; ";
        switch (action.step) {
        case RecoveryStep::PutBack:
            text += "put back ";
            break;
        case RecoveryStep::PutInPlace:
            text += "put in place ";
            break;
        case RecoveryStep::Remove:
            text += "remove ";
            break;
        case RecoveryStep::KeepAside:
            text += "keep aside ";
            break;
        }
        text += placeText(action.file, action.copy);
        if (action.step == RecoveryStep::KeepAside) {
            text += action.reason == RecoveryReason::SlotChanged ? " (slot changed)" : " (unproven)";
        }
    }
    return text;
}

class RecoveryPlanTest : public ::testing::TestWithParam<Row> {};

TEST_P(RecoveryPlanTest, MovesOnlyWhatTheRecordProvesAndKeepsTheRestAside) {
    const Row& row = GetParam();
    const RecoveryPlan plan = planRecovery(surveyOf(row));
    EXPECT_EQ(plan.kind, row.kind);
    EXPECT_EQ(stepsText(plan.actions), row.steps);
}

INSTANTIATE_TEST_SUITE_P(Slots, RecoveryPlanTest, ::testing::ValuesIn(rows), [](const auto& info) {
    std::string name;
    for (const char c : std::string(info.param.what)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
});

// A plan cut short after any of its steps, planned again on the files as they are then, finishes
// with the same outcome: the steps left are the same steps.
TEST(RecoveryPlan, APlanCutShortIsPlannedOnToTheSameEnd) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const SlotSurvey start = surveyOf(row);
        const RecoveryPlan whole = planRecovery(start);
        if (whole.kind == RecoveryCase::Nothing) {
            continue;
        }
        SlotSurvey survey = start;
        for (std::size_t done = 0; done < whole.actions.size(); ++done) {
            // Carry out one step on the surveyed files, as the loader does on disk.
            const RecoveryAction& action = whole.actions[done];
            auto& copies = survey.files[action.file];
            std::optional<FileDigest>& from = copies[static_cast<std::size_t>(action.copy)];
            if (action.step == RecoveryStep::PutBack || action.step == RecoveryStep::PutInPlace) {
                copies[static_cast<std::size_t>(Copy::InPlace)] = from;
            }
            from.reset();
            if (action.file == CosaveFile && action.copy == Copy::Staged) {
                survey.record.reset(); // the record leaves with the staged cosave...
                if (const auto& inPlace = copies[static_cast<std::size_t>(Copy::InPlace)]; inPlace == recordFile) {
                    survey.record = recordOf(row.replaced); // ... unless it is the cosave in place as well
                }
            }
            const RecoveryPlan rest = planRecovery(survey);
            const std::vector<RecoveryAction> left(whole.actions.begin() + static_cast<std::ptrdiff_t>(done) + 1,
                                                   whole.actions.end());
            EXPECT_EQ(stepsText(rest.actions), stepsText(left)) << "after step " << done + 1;
            if (left.empty()) {
                EXPECT_EQ(rest.kind, RecoveryCase::Nothing) << "after step " << done + 1;
            }
        }
    }
}

// Leftovers are found by name when the loader starts: only the names a save gives its own
// staged files and backups, of the slot files' names as the loader spells them.
TEST(RecoveryPlan, LeftoversAreKnownByTheirWholeName) {
    const struct {
        const char* name;
        std::optional<std::int32_t> slot;
    } rows[] = {
        {"cosave_0007.bin.hxza-tmp", 7},
        {"slot_0007.bin.hxza-bak", 7},
        {"0007.bin.hxza-tmp", 7},
        {"12345.bin.hxza-bak", 12345},
        {"-001.bin.hxza-tmp", -1},
        {"cosave_0000.bin.hxza-bak", 0},
        // a player's or a tool's own names
        {"0007.bin.bak", std::nullopt},
        {"0007.bin.tmp", std::nullopt},
        {"0007.bin", std::nullopt},
        {"cosave_0007.unmatched.bin", std::nullopt},
        {"0007.kept.bin", std::nullopt},
        {"0007.bin.hxza-edit", std::nullopt},
        // numbers the loader never spells so
        {"007.bin.hxza-tmp", std::nullopt},
        {"+007.bin.hxza-tmp", std::nullopt},
        {"00007.bin.hxza-tmp", std::nullopt},
        {"cosave_7.bin.hxza-tmp", std::nullopt},
        {"save_0007.bin.hxza-tmp", std::nullopt},
        {"0007.dat.hxza-tmp", std::nullopt},
        {"99999999999.bin.hxza-tmp", std::nullopt},
        {".hxza-tmp", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(leftoverSlot(row.name), row.slot) << row.name;
    }
}

} // namespace
