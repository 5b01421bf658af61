#pragma once
// A slot's three files on disk, and the one recoverable step that replaces them all.
//
// A save stages its files beside the slot's ("cosave_0007.bin.hxza-tmp", "slot_0007.bin.hxza-tmp",
// "0007.bin.hxza-tmp"), the cosave first, with a record of what the commit replaces and puts in
// place (SlotCommit.h); it flushes them, and then commits: every file of the previous save is moved
// to its backup name (".hxza-bak"), every staged file is moved into place, the cosave first, and
// only then are the backups removed. A failed move rolls back the moves already made, so the slot
// keeps its previous save.
//
// A commit cut short (the game dies, or a roll-back fails) is settled at start-up and at the next
// save or load of the slot, by the commit's record (SlotRecovery.h): only files it names are moved
// or removed; anything else is kept aside under another name, and the log says so.
//
// Paths are host text (the ANSI code page), as the host's save directory gives them.

#include "cosave/SlotCommit.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace hxza::cosave {

struct SlotFiles {
    std::int32_t slot;
    std::string directory;
    // The cosave, header and data files, in the order they are written and put in place (SlotFile).
    std::array<std::string, slotFileCount> paths;

    const std::string& cosave() const { return paths[CosaveFile]; }
    const std::string& header() const { return paths[HeaderFile]; }
    const std::string& data() const { return paths[DataFile]; }
};

// `directory` ends in a separator, as the host's save directory path does.
SlotFiles slotFiles(const std::string& directory, std::int32_t slot);

// The host's save directory, as it reports it (ending in a separator).
std::string hostSaveDirectory();

std::string stagedPath(const std::string& path);

// Whether a file is at `path`; none, with the reason in `error`, when the system cannot say.
std::optional<bool> fileExists(const std::string& path, std::error_code& error);

// Finishes or undoes a commit of this slot that was cut short, as far as its record proves the
// files it finds. False (logged) when that cannot be told or done: the slot may then hold parts of
// two saves, and must be neither loaded nor saved over until a later settle succeeds.
bool settleSlot(const SlotFiles& files);

// Settles every slot in `directory` that holds leftovers of a commit (logged per slot).
void settleSaveFolder(const std::string& directory);

// The slot's files in place as a commit record names them: none (logged) when one cannot be read.
std::optional<SlotDigests> digestSlotFiles(const SlotFiles& files);

// Writes the staged files through to the disk, so that a commit never puts in place a file whose
// bytes are still on their way.
bool flushStaged(const SlotFiles& files);

// Puts the staged files in place, keeping the files `record` says it replaces under their backup
// names until all three are in. On failure (logged) the moves already made are rolled back and the
// staged files removed.
bool commitStaged(const SlotFiles& files, const SlotCommit& record);

// Removes the staged files of a save that failed before its commit, the cosave last.
bool removeStaged(const SlotFiles& files);

// Moves `path` out of the way under a name made from `namedAfter` and `word`: "cosave_0007.bin"
// and "unmatched" give "cosave_0007.unmatched.bin", or "...unmatched-2.bin" and so on when that is
// taken. Returns the new name, or none (logged) when it could not be moved.
std::optional<std::string> setAside(const std::string& path, std::string_view word, const std::string& namedAfter);

} // namespace hxza::cosave
