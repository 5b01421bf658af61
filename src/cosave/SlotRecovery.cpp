/*
 * Turns a survey of one slot's in-place, staged and backup copies into an ordered recovery plan,
 * and maps copies to paths and leftover file names to slots. planRecovery first needs leftovers
 * and a readable record. It then checks that every file in place matches what the record says the
 * slot should hold; if either check fails, every leftover is kept aside. Otherwise the presence of
 * the staged cosave chooses undoing or finishing. The plan then lists its actions in this order:
 * unproven copies are kept aside, kept copies go into place, and proven dropped copies are
 * removed.
 */
#include "cosave/SlotRecovery.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace hxza::cosave {
namespace {

// Index into a survey row; it relies on Copy's order matching the inner array of
// SlotSurvey::files.
constexpr std::size_t index(Copy copy) {
    return static_cast<std::size_t>(copy);
}

// The slot number of a slot file's name: "cosave_0007.bin", "slot_0007.bin" or "0007.bin", the
// number as the loader spells it ("{:04}").
std::optional<std::int32_t> slotOfName(std::string_view name) {
    constexpr std::string_view extension = ".bin";
    if (!name.ends_with(extension)) {
        return std::nullopt;
    }
    name.remove_suffix(extension.size());
    // Prefixes are tried in turn, with the empty one last so a bare "0007.bin" is accepted.
    for (const std::string_view prefix : {"cosave_", "slot_", ""}) {
        if (!name.starts_with(prefix)) {
            continue;
        }
        const std::string_view number = name.substr(prefix.size());
        std::int32_t slot = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), slot);
        // A round trip through the loader's format rejects other spellings: "0007" parses to 7 and
        // formats back to "0007", but "7", "+7" and "00007" do not match.
        if (error == std::errc() && end == number.data() + number.size() && fmt::format("{:04}", slot) == number) {
            return slot;
        }
    }
    return std::nullopt;
}

} // namespace

std::string copyPath(const std::string& path, Copy copy) {
    switch (copy) {
    case Copy::InPlace:
        return path;
    case Copy::Staged:
        return path + std::string(stagedSuffix);
    case Copy::Backup:
        return path + std::string(backupSuffix);
    }
    return path;
}

std::optional<std::int32_t> leftoverSlot(std::string_view fileName) {
    for (const std::string_view suffix : {stagedSuffix, backupSuffix}) {
        if (fileName.ends_with(suffix)) {
            // Only the first matching suffix is cut, and the rest must parse as a slot file name:
            // "cosave_0007.bin.hxza-bak" becomes "cosave_0007.bin", which gives 7.
            return slotOfName(fileName.substr(0, fileName.size() - suffix.size()));
        }
    }
    return std::nullopt;
}

bool SlotSurvey::hasLeftovers() const {
    for (const auto& copies : files) {
        if (copies[index(Copy::Staged)] || copies[index(Copy::Backup)]) {
            return true;
        }
    }
    return false;
}

RecoveryPlan planRecovery(const SlotSurvey& survey) {
    if (!survey.hasLeftovers()) {
        return {RecoveryCase::Nothing, {}};
    }
    // Cosave first in files and last in lastFirst, so staged cosaves are handled after the other
    // staged copies.
    constexpr SlotFile files[] = {CosaveFile, HeaderFile, DataFile};
    constexpr SlotFile lastFirst[] = {DataFile, HeaderFile, CosaveFile};
    std::vector<RecoveryAction> actions;
    // Leftovers out of the way: the backups, then the staged files, the staged cosave last.
    const auto keepAside = [&](RecoveryReason reason, const auto& which) {
        for (const SlotFile file : files) {
            if (survey.at(file, Copy::Backup) && which(file, Copy::Backup)) {
                actions.push_back({RecoveryStep::KeepAside, file, Copy::Backup, reason});
            }
        }
        for (const SlotFile file : lastFirst) {
            if (survey.at(file, Copy::Staged) && which(file, Copy::Staged)) {
                actions.push_back({RecoveryStep::KeepAside, file, Copy::Staged, reason});
            }
        }
    };
    const auto keepAll = [&](RecoveryReason reason) { keepAside(reason, [](SlotFile, Copy) { return true; }); };
    if (!survey.record) {
        keepAll(RecoveryReason::Unproven);
        return {RecoveryCase::Unproven, std::move(actions)};
    }
    const SlotCommit& record = *survey.record;
    // Undone while the staged cosave (the record) is there: the files it replaced are the slot's.
    const bool undo = survey.at(CosaveFile, Copy::Staged).has_value();
    // When undoing, the slot should end as it was before the commit; when finishing, it should end
    // as the commit staged it.
    const SlotDigests& target = undo ? record.replaced : record.staged;

    for (const SlotFile file : files) {
        // Once finishing, the cosave in place is the record itself.
        const bool isRecord = !undo && file == CosaveFile;
        const std::optional<FileDigest>& inPlace = survey.at(file, Copy::InPlace);
        // Comparing optionals: a file in place where the target names no bytes counts as a change.
        // A missing file in place is never a change.
        if (inPlace && !isRecord && inPlace != target[file]) {
            keepAll(RecoveryReason::SlotChanged);
            return {RecoveryCase::SlotChanged, std::move(actions)};
        }
    }

    const auto proven = [&](SlotFile file, Copy copy) {
        const std::optional<FileDigest>& found = survey.at(file, copy);
        if (copy == Copy::Staged) {
            // While undoing, the staged cosave is the record itself and needs no digest. Any other
            // staged copy must match bytes the record says were staged.
            return (undo && file == CosaveFile) || (record.staged[file] && found == record.staged[file]);
        }
        return record.replaced[file] && found == record.replaced[file];
    };
    // Runs before any move or removal, so unproven copies are out of the way first.
    keepAside(RecoveryReason::Unproven, [&](SlotFile file, Copy copy) { return !proven(file, copy); });
    // What the case keeps goes into place where its place is free; the rest of the commit's files go.
    const Copy kept = undo ? Copy::Backup : Copy::Staged;
    const Copy dropped = undo ? Copy::Staged : Copy::Backup;
    const RecoveryStep restore = undo ? RecoveryStep::PutBack : RecoveryStep::PutInPlace;
    for (const SlotFile file : undo ? lastFirst : files) {
        if (survey.at(file, kept) && proven(file, kept)) {
            // When the place is already taken, the kept copy is removed rather than moved over it.
            actions.push_back(survey.at(file, Copy::InPlace)
                                  ? RecoveryAction{RecoveryStep::Remove, file, kept, RecoveryReason::InPlaceAlready}
                                  : RecoveryAction{restore, file, kept, RecoveryReason::Completes});
        }
    }
    for (const SlotFile file : lastFirst) {
        if (survey.at(file, dropped) && proven(file, dropped)) {
            actions.push_back(
                {RecoveryStep::Remove, file, dropped, undo ? RecoveryReason::Undone : RecoveryReason::Replaced});
        }
    }
    // Files it cannot prove are no sign of a commit of its own.
    const bool onlyUnproven = std::all_of(actions.begin(), actions.end(), [](const RecoveryAction& action) {
        return action.reason == RecoveryReason::Unproven;
    });
    // Example: with the record present but every leftover unproven, the plan holds only KeepAside
    // actions and reports Unproven, not Undo or Finish.
    if (onlyUnproven) {
        return {RecoveryCase::Unproven, std::move(actions)};
    }
    return {undo ? RecoveryCase::Undo : RecoveryCase::Finish, std::move(actions)};
}

} // namespace hxza::cosave
