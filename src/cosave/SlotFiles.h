#pragma once
// A slot's three files on disk, and the one recoverable step that replaces them all.
//
// A save stages its files beside the slot's (cosave_NNNN.bin.tmp, slot_NNNN.bin.tmp,
// NNNN.bin.tmp), flushes them, and then commits: every file of the previous save is moved to its
// backup name (.bak), every staged file is moved into place, and only then are the backups
// removed. A failed move rolls back the moves already made, so the slot keeps its previous save.
//
// A commit cut short (the game dies) is settled at the next save or load of the slot from the
// names alone. Staging writes the cosave first, removing staged files takes it last, and the
// commit moves it into place first of the three: so while the staged cosave is there, no new file
// is in place yet and the commit is undone; once it is gone and other staged or backup files are
// left, the new save is complete on disk and the commit is finished.
//
// Paths are host text (the ANSI code page), as the host's save directory gives them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace hxza::cosave {

struct SlotFiles {
    std::int32_t slot;
    std::string directory;
    // The cosave, header and data files, in the order they are written and put in place.
    std::array<std::string, 3> paths;

    const std::string& cosave() const { return paths[0]; }
    const std::string& header() const { return paths[1]; }
    const std::string& data() const { return paths[2]; }
};

// `directory` ends in a separator, as the host's save directory path does.
SlotFiles slotFiles(const std::string& directory, std::int32_t slot);

std::string stagedPath(const std::string& path);

// Whether a file is at `path`; none, with the reason in `error`, when the system cannot say.
std::optional<bool> fileExists(const std::string& path, std::error_code& error);

// Finishes or undoes a commit of this slot that was cut short. False (logged) when that cannot
// be told or done: the slot may then hold parts of two saves, and must be neither loaded nor
// saved over.
bool settleSlot(const SlotFiles& files);

// Writes the staged files through to the disk, so that a commit never puts in place a file whose
// bytes are still on their way.
bool flushStaged(const SlotFiles& files);

// Puts the staged files in place, keeping the previous ones under their backup names until all
// three are in. On failure (logged) the moves already made are rolled back and the staged files
// removed.
bool commitStaged(const SlotFiles& files);

// Removes the staged files of a save that failed before its commit, the cosave last.
bool removeStaged(const SlotFiles& files);

// Moves a file out of the way under a new name beside it ("cosave_0007.bin" becomes
// "cosave_0007.unmatched.bin", or "...unmatched-2.bin" and so on when that is taken). Returns the
// new name, or none (logged) when it could not be moved.
std::optional<std::string> setAside(const std::string& path);

} // namespace hxza::cosave
