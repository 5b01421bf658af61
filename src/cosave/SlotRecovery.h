#pragma once
// Settling a slot after a save's commit was cut short (the game died, or a move failed and could
// not be undone), decided from what is on disk and the commit's own record (SlotCommit.h). Only
// files whose bytes the record names are moved or removed; any other file under a name of ours is
// kept aside under another name, and a slot changed since (a file in place that the commit neither
// replaced nor wrote: a backup put back by the player, say) is left as it is, with every leftover
// kept aside. Nothing here touches a file: SlotFiles.cpp surveys the slot and carries out the plan.
//
// A commit moves every file in place to its backup name, then every staged file into place, the
// cosave first, then removes the backups. So while the staged cosave is there, no new file is in
// place and the commit is undone (the backups go back); once the cosave is in place, every old file
// is a backup and the commit is finished (the staged files go in).

#include "cosave/SlotCommit.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hxza::cosave {

// Where a copy of a slot file lies: in place, staged beside it by a save, or moved aside by a
// commit as the backup of the file it replaces.
enum class Copy { InPlace, Staged, Backup };
inline constexpr std::size_t copyCount = 3;

// Names no player or tool gives a file by accident: "0007.bin.hxza-tmp", "0007.bin.hxza-bak".
inline constexpr std::string_view stagedSuffix = ".hxza-tmp";
inline constexpr std::string_view backupSuffix = ".hxza-bak";

// The path of a copy of the slot file at `path` (which is the file in place).
std::string copyPath(const std::string& path, Copy copy);

// The slot a leftover file (a staged or backup copy of a slot file) belongs to, from its name
// alone ("cosave_0007.bin.hxza-bak" gives 7); none for any other name.
std::optional<std::int32_t> leftoverSlot(std::string_view fileName);

// What recovery found for one slot.
struct SlotSurvey {
    // [file][copy]: the digest of the file there, none when there is none.
    std::array<std::array<std::optional<FileDigest>, copyCount>, slotFileCount> files{};
    // The commit record: the staged cosave's when there is one (none when it holds no readable
    // record), else that of the cosave in place.
    std::optional<SlotCommit> record;

    const std::optional<FileDigest>& at(SlotFile file, Copy copy) const {
        return files[file][static_cast<std::size_t>(copy)];
    }
    bool hasLeftovers() const;
};

enum class RecoveryCase {
    Nothing,     // no leftovers: the slot is settled
    Undo,        // the previous save stays: backups go back, staged files go
    Finish,      // the new save is completed: staged files go in, backups go
    SlotChanged, // files in place that the commit neither replaced nor wrote: all left as they are
    Unproven,    // leftovers, none of which a record proves: all kept aside, the slot left as it is
};

enum class RecoveryStep {
    PutBack,    // a backup back into place
    PutInPlace, // a staged file into place
    Remove,     // a file of the commit no longer needed
    KeepAside,  // a file moved out of the way under another name, never removed
};

enum class RecoveryReason {
    Undone,         // a staged file of a commit that is undone
    Replaced,       // the backup of a file that a finished commit replaced
    InPlaceAlready, // the same bytes are in place
    Completes,      // what the case puts in place
    SlotChanged,    // the slot changed since the commit was cut short
    Unproven,       // bytes the record does not name: not a file of this commit
};

struct RecoveryAction {
    RecoveryStep step;
    SlotFile file;
    Copy copy; // of the file acted on
    RecoveryReason reason;
    bool operator==(const RecoveryAction&) const = default;
};

struct RecoveryPlan {
    RecoveryCase kind;
    // In order. A plan cut short anywhere leaves a slot that plans the rest of the same outcome:
    // the staged cosave, which decides between undoing and finishing, is acted on last.
    std::vector<RecoveryAction> actions;
};

RecoveryPlan planRecovery(const SlotSurvey& survey);

} // namespace hxza::cosave
