/*
 * Carries out a slot's file steps on disk through Win32 calls: reading, flushing, moving without
 * overwriting, removing and setting files aside. A save builds its record from digestSlotFiles,
 * then calls flushStaged and commitStaged, or removeStaged when it fails before committing.
 * settleSlot surveys the staged and backup copies and asks planRecovery for a plan. It then
 * carries the plan's actions out in order, stopping at the first failure. settleSaveFolder runs
 * settleSlot once for each slot that leftoverSlot finds among the folder's file names.
 */
#include "cosave/SlotFiles.h"

#include "core/FolderFiles.h"
#include "core/Log.h"
#include "cosave/SlotRecovery.h"
#include "host/HostText.h"
#include "host/layout/SaveFiles.h"

#include <HXZAModLoader/HostAccessors.h>

#include <windows.h>

#include <set>
#include <vector>

namespace hxza::cosave {
namespace {

// The order in which survey reads each file's copies; only the in-place copy is read without the
// first pass having seen it.
constexpr Copy copies[] = {Copy::InPlace, Copy::Staged, Copy::Backup};

// Each call reads the system's error code at once: logging may reset it.
struct Outcome {
    bool done;
    // ERROR_SUCCESS after a successful call; removeFile can report done while carrying a not-found
    // code.
    DWORD error;
};

bool absence(DWORD error) {
    // Either code means there is no file: the file is missing, or a folder on its path is.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Never replaces a file: whatever stands at `to` was not proven to be the commit's own.
Outcome moveFile(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails with an exists error when `to` is taken,
    // and setAside relies on that to try its next name. With MOVEFILE_WRITE_THROUGH the call
    // returns only once the move is on disk.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return {true, ERROR_SUCCESS};
    }
    return {false, GetLastError()};
}

Outcome removeFile(const std::string& path) {
    if (DeleteFileA(path.c_str())) {
        return {true, ERROR_SUCCESS};
    }
    const DWORD error = GetLastError();
    // A file that is already gone counts as removed, so a second removal, or one after a crash,
    // succeeds; the code is still passed back.
    return {absence(error), error};
}

Outcome flushFile(const std::string& path) {
    // The handle is opened for writing because FlushFileBuffers needs write access; the wide
    // sharing lets it open while other handles hold the file.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {false, GetLastError()};
    }
    // The error is taken before CloseHandle, which can change the last-error value.
    const Outcome flushed = FlushFileBuffers(file) ? Outcome{true, ERROR_SUCCESS} : Outcome{false, GetLastError()};
    CloseHandle(file);
    return flushed;
}

// The whole file; not done, with the error, when it cannot be read (absence(error) when it is not
// there). A slot file holds at most what a 32-bit length says.
Outcome readFileBytes(const std::string& path, ByteVector& bytes) {
    bytes.clear();
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {false, GetLastError()};
    }
    Outcome outcome{true, ERROR_SUCCESS};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        outcome = {false, GetLastError()};
    } else if (size.QuadPart > LONGLONG{0xFFFFFFFF}) {
        outcome = {false, ERROR_FILE_TOO_LARGE};
    } else {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        std::size_t at = 0;
        // ReadFile may return fewer bytes than asked for, so reading repeats from `at` until the
        // buffer is full.
        while (at < bytes.size()) {
            DWORD read = 0;
            // The cast cannot truncate, because the size check above keeps the remaining count
            // within a DWORD.
            if (!ReadFile(file, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &read, nullptr)) {
                outcome = {false, GetLastError()};
                break;
            }
            if (read == 0) {
                // The read still counts as done, with the bytes up to the new end.
                bytes.resize(at); // it became shorter since
                break;
            }
            at += read;
        }
    }
    CloseHandle(file);
    return outcome;
}

void logCannotRead(const std::string& path, DWORD error) {
    HXZA_LOG(error) << fmt::format("Could not read {} (error {}); its slot is left as it is.", path, error);
}

// Whether a file is there; none (logged) when the system cannot say.
std::optional<bool> present(const std::string& path) {
    std::error_code error;
    const std::optional<bool> exists = fileExists(path, error);
    if (!exists) {
        HXZA_LOG(error) << fmt::format("Cannot tell whether {} exists: {}; its slot is left as it is.", path,
                                       error.message());
    }
    return exists;
}

void logCannotReplace(const std::string& path, DWORD error) {
    HXZA_LOG(error) << fmt::format("Could not replace {} (error {})", path, error);
}

void logCannotRemove(const std::string& path, DWORD error) {
    HXZA_LOG(warning) << fmt::format("Could not remove {} (error {}); the next save or load of the slot removes it.",
                                     path, error);
}

void logCannotPutBack(const std::string& from, const std::string& to, DWORD error) {
    HXZA_LOG(error) << fmt::format("Could not put {} back as {} (error {}); the next save or load of the slot settles it.",
                                   from, to, error);
}

// Moves each file back where it came from, the last move first.
struct Move {
    std::string from;
    std::string to;
};

// Stops at the first move it cannot undo and returns false, leaving the earlier moves as they are;
// commitStaged then keeps the staged files for the next settle and does not remove them.
bool rollBack(const std::vector<Move>& done) {
    for (auto step = done.rbegin(); step != done.rend(); ++step) {
        // Undone in reverse because moveFile does not overwrite. Example: done holds
        // cosave→cosave.bak, header→header.bak, staged cosave→cosave. The cosave first goes back
        // to its staged name, then the header backup returns, and only then can the cosave backup
        // take the freed place.
        const Outcome back = moveFile(step->to, step->from);
        if (!back.done) {
            logCannotPutBack(step->to, step->from, back.error);
            return false;
        }
    }
    return true;
}

// ---- Settling ----------------------------------------------------------------------------------

// The slot as it is on disk: what each copy of each file holds, and the commit record. False
// (logged) when a file cannot be examined.
bool survey(const SlotFiles& files, SlotSurvey& found) {
    // Existence flags per file and copy; only the Staged and Backup columns are filled, and the
    // InPlace column is never consulted.
    std::array<std::array<bool, copyCount>, slotFileCount> there{};
    bool leftovers = false;
    for (std::size_t file = 0; file < slotFileCount; ++file) {
        for (const Copy copy : {Copy::Staged, Copy::Backup}) {
            const std::optional<bool> exists = present(copyPath(files.paths[file], copy));
            if (!exists) {
                return false;
            }
            there[file][static_cast<std::size_t>(copy)] = *exists;
            leftovers = leftovers || *exists;
        }
    }
    if (!leftovers) {
        return true; // the usual case: nothing to read
    }
    std::optional<ByteVector> stagedCosave;
    std::optional<ByteVector> cosaveInPlace;
    for (std::size_t file = 0; file < slotFileCount; ++file) {
        for (const Copy copy : copies) {
            // The in-place copy is read without an existence check, and its absence is simply
            // skipped; staged and backup copies are read only when the first pass saw them.
            if (copy != Copy::InPlace && !there[file][static_cast<std::size_t>(copy)]) {
                continue;
            }
            const std::string path = copyPath(files.paths[file], copy);
            ByteVector bytes;
            const Outcome read = readFileBytes(path, bytes);
            if (!read.done) {
                // A file that vanished between the passes, or a missing in-place file, is skipped
                // and nothing is recorded for that copy.
                if (absence(read.error)) {
                    continue;
                }
                logCannotRead(path, read.error);
                return false;
            }
            found.files[file][static_cast<std::size_t>(copy)] = digestOf(bytes.data(), bytes.size());
            // Only the cosave's bytes outlive the loop, because the record can only come from a
            // cosave image.
            if (file == CosaveFile && copy == Copy::Staged) {
                stagedCosave = std::move(bytes);
            } else if (file == CosaveFile && copy == Copy::InPlace) {
                cosaveInPlace = std::move(bytes);
            }
        }
    }
    // The staged cosave is the record while it is there, even one that holds none.
    if (const std::optional<ByteVector>& record = found.at(CosaveFile, Copy::Staged) ? stagedCosave : cosaveInPlace) {
        // Without a staged cosave, the cosave in place supplies the record; when neither could be
        // read, found.record is left as it was.
        found.record = commitRecordOf(record->data(), record->size());
    }
    return true;
}

std::string_view keptReason(RecoveryReason reason) {
    return reason == RecoveryReason::SlotChanged
               ? "the slot changed after the save that left it was cut short, and what is in place stays"
               : "the loader cannot prove that a save of its own wrote it";
}

bool carryOut(const SlotFiles& files, const RecoveryAction& action) {
    const std::string& place = files.paths[action.file];
    const std::string path = copyPath(place, action.copy);
    // PutBack and PutInPlace both move the chosen copy onto the in-place name; since moveFile does
    // not overwrite, this fails when a file already stands there.
    switch (action.step) {
    case RecoveryStep::PutBack:
    case RecoveryStep::PutInPlace: {
        const Outcome moved = moveFile(path, place);
        if (!moved.done) {
            logCannotPutBack(path, place, moved.error);
        }
        return moved.done;
    }
    case RecoveryStep::Remove: {
        const Outcome removed = removeFile(path);
        if (!removed.done) {
            logCannotRemove(path, removed.error);
        }
        return removed.done;
    }
    case RecoveryStep::KeepAside: {
        // The kept name is built from the in-place name whichever copy moves: for cosave_0007.bin
        // it is cosave_0007.kept.bin, or cosave_0007.kept-2.bin when that name is taken.
        const std::optional<std::string> aside = setAside(path, "kept", place);
        if (aside) {
            HXZA_LOG(warning) << fmt::format("Kept {} as {}: {}.", path, *aside, keptReason(action.reason));
        }
        return aside.has_value();
    }
    }
    // Reached only for a step value outside the enum, which counts as a failure.
    return false;
}

void logSettled(const SlotFiles& files, RecoveryCase kind) {
    switch (kind) {
    // Nothing logs nothing; each other case warns once, only after every action of the plan
    // succeeded.
    case RecoveryCase::Nothing:
        return;
    case RecoveryCase::Undo:
        HXZA_LOG(warning) << fmt::format(
            "A save of slot {} in {} was cut short before it had put a file in place; the previous save stays.",
            files.slot, files.directory);
        return;
    case RecoveryCase::Finish:
        HXZA_LOG(warning) << fmt::format(
            "A save of slot {} in {} was cut short after it had put a file in place; the rest of it was put in "
            "place.",
            files.slot, files.directory);
        return;
    case RecoveryCase::SlotChanged:
        HXZA_LOG(warning) << fmt::format(
            "A save of slot {} in {} was cut short, and the slot's files changed after that: they stay as they "
            "are, and the files that save left are kept aside.",
            files.slot, files.directory);
        return;
    case RecoveryCase::Unproven:
        HXZA_LOG(warning) << fmt::format(
            "Slot {} in {} holds files of a save that the loader cannot prove it wrote: they are kept aside, and "
            "the slot's files stay as they are.",
            files.slot, files.directory);
        return;
    }
}

} // namespace

SlotFiles slotFiles(const std::string& directory, std::int32_t slot) {
    // Slot 7 gives cosave_0007.bin, slot_0007.bin and 0007.bin; {:04} pads to at least four digits
    // and does not cut wider numbers.
    return {slot,
            directory,
            {fmt::format("{}cosave_{:04}.bin", directory, slot), fmt::format("{}slot_{:04}.bin", directory, slot),
             fmt::format("{}{:04}.bin", directory, slot)}};
}

std::string hostSaveDirectory() {
    // The buffer starts zeroed and its last byte is forced to NUL, so the string ends inside the
    // buffer even if the host fills all of it.
    std::array<char, host::saveDirPathBufferSize> buffer{};
    getSaveDirPath(buffer.data());
    buffer.back() = '\0';
    return buffer.data();
}

std::string stagedPath(const std::string& path) {
    return copyPath(path, Copy::Staged);
}

std::optional<bool> fileExists(const std::string& text, std::error_code& error) {
    const std::optional<std::filesystem::path> path = pathFromHostText(text);
    if (!path) {
        // Host text that cannot become a wide path is reported as an error, not as absent.
        error = std::make_error_code(std::errc::illegal_byte_sequence);
        return std::nullopt;
    }
    // GetFileAttributesW succeeds for folders too, so a folder at the path counts as present.
    if (GetFileAttributesW(path->c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    const DWORD code = GetLastError();
    // Only the not-found codes mean absent; any other error, such as access denied, leaves the
    // answer unknown.
    if (absence(code)) {
        return false;
    }
    error = std::error_code(static_cast<int>(code), std::system_category());
    return std::nullopt;
}

bool settleSlot(const SlotFiles& files) {
    SlotSurvey found;
    // survey only reads, so a failure here leaves every file as it was.
    if (!survey(files, found)) {
        return false;
    }
    const RecoveryPlan plan = planRecovery(found);
    for (const RecoveryAction& action : plan.actions) {
        // Stopping at a failure keeps the staged cosave, which the plan acts on last: the next
        // settle then plans the rest of the same outcome.
        if (!carryOut(files, action)) {
            return false;
        }
    }
    logSettled(files, plan.kind);
    return true;
}

void settleSaveFolder(const std::string& directory) {
    if (directory.empty()) {
        return; // the game has no save folder to tell of
    }
    const std::optional<std::filesystem::path> folder = pathFromHostText(directory);
    if (!folder) {
        HXZA_LOG(error) << fmt::format("Cannot read {}: not text of the system's code page", directory);
        return;
    }
    // A std::set holds each slot once, however many leftovers name it, and the slots are settled
    // in ascending order.
    std::set<std::int32_t> slots;
    forEachRegularFile(
        *folder,
        [&](const std::filesystem::path& file) {
            const std::optional<std::string> name = hostTextFromPath(file.filename());
            // A file name that cannot be turned into host text is passed over.
            if (const std::optional<std::int32_t> slot = name ? leftoverSlot(*name) : std::nullopt) {
                slots.insert(*slot);
            }
        },
        [](const FolderTrouble& trouble) { HXZA_LOG(error) << describe(trouble, hostTextForLog(trouble.path)); });
    for (const std::int32_t slot : slots) {
        // The result is dropped here, since settleSlot logs its own failures.
        settleSlot(slotFiles(directory, slot));
    }
}

std::optional<SlotDigests> digestSlotFiles(const SlotFiles& files) {
    SlotDigests digests;
    for (std::size_t file = 0; file < slotFileCount; ++file) {
        ByteVector bytes;
        const Outcome read = readFileBytes(files.paths[file], bytes);
        // A missing file leaves its entry empty, which the record then writes as no file; any
        // other read error fails the whole digest.
        if (read.done) {
            digests[file] = digestOf(bytes.data(), bytes.size());
        } else if (!absence(read.error)) {
            logCannotRead(files.paths[file], read.error);
            return std::nullopt;
        }
    }
    return digests;
}

bool flushStaged(const SlotFiles& files) {
    for (const std::string& path : files.paths) {
        const Outcome flushed = flushFile(stagedPath(path));
        // The first staged file that cannot be flushed stops the loop, and the files after it are
        // not flushed.
        if (!flushed.done) {
            HXZA_LOG(error) << fmt::format("Could not flush {} (error {})", stagedPath(path), flushed.error);
            return false;
        }
    }
    return true;
}

bool commitStaged(const SlotFiles& files, const SlotCommit& record) {
    std::vector<Move> done;
    // The staged files are removed only once every move has been undone; when roll-back stops
    // part-way, they stay for the next settle to go by.
    const auto fail = [&](const std::string& path, DWORD error) {
        logCannotReplace(path, error);
        if (rollBack(done)) {
            removeStaged(files);
        }
        return false;
    };
    for (std::size_t file = 0; file < slotFileCount; ++file) {
        // A file the record names as absent is not backed up; if one has appeared since, the
        // install below fails against it and does not replace it.
        if (!record.replaced[file]) {
            continue; // no file in place to keep
        }
        const std::string& path = files.paths[file];
        const Outcome backedUp = moveFile(path, copyPath(path, Copy::Backup));
        if (backedUp.done) {
            // The move is recorded so that a roll-back brings the backup back to its place.
            done.push_back({path, copyPath(path, Copy::Backup)});
        } else if (!absence(backedUp.error)) { // gone since it was read: nothing to keep
            return fail(path, backedUp.error);
        }
    }
    // Staged files go in in path order, cosave first; each move is added to `done` before the next
    // one, so a failure undoes exactly the moves made.
    for (const std::string& path : files.paths) {
        const Outcome installed = moveFile(stagedPath(path), path);
        if (!installed.done) {
            return fail(path, installed.error);
        }
        done.push_back({stagedPath(path), path});
    }
    // Backups are removed only after all three installs have succeeded; a failed removal is just
    // logged and does not fail the commit, which already stands.
    for (std::size_t file = 0; file < slotFileCount; ++file) {
        const std::string backup = copyPath(files.paths[file], Copy::Backup);
        if (record.replaced[file]) {
            // One left over is removed when the slot is next settled.
            if (const Outcome removed = removeFile(backup); !removed.done) {
                logCannotRemove(backup, removed.error);
            }
        }
    }
    return true;
}

bool removeStaged(const SlotFiles& files) {
    // The staged cosave goes last: while it is there, a settle undoes rather than finishes.
    for (std::size_t i = files.paths.size(); i-- > 0;) {
        const std::string staged = stagedPath(files.paths[i]);
        // A staged file that is already missing counts as removed, so this can run again after a
        // partial removal.
        const Outcome removed = removeFile(staged);
        if (!removed.done) {
            logCannotRemove(staged, removed.error);
            return false;
        }
    }
    return true;
}

std::optional<std::string> setAside(const std::string& path, std::string_view word, const std::string& namedAfter) {
    // The extension starts at the last dot only when that dot comes after the last separator, so a
    // dot in a folder name is not taken for one.
    const std::size_t separator = namedAfter.find_last_of("\\/");
    const std::size_t dot = namedAfter.rfind('.');
    const std::size_t extension = dot != std::string::npos && (separator == std::string::npos || dot > separator)
                                      ? dot
                                      : namedAfter.size();
    const std::string stem = namedAfter.substr(0, extension);
    const std::string suffix = namedAfter.substr(extension);
    // At most 99 names are tried: the first adds only the word, later ones add -2 up to -99 before
    // the extension.
    for (int attempt = 1; attempt < 100; ++attempt) {
        const std::string aside = attempt == 1 ? fmt::format("{}.{}{}", stem, word, suffix)
                                               : fmt::format("{}.{}-{}{}", stem, word, attempt, suffix);
        const Outcome moved = moveFile(path, aside);
        if (moved.done) {
            return aside;
        }
        // Only a taken name moves on to the next attempt; any other failure, such as the source
        // being gone, stops at once.
        if (moved.error != ERROR_ALREADY_EXISTS && moved.error != ERROR_FILE_EXISTS) {
            HXZA_LOG(error) << fmt::format("Could not keep {} as {} (error {})", path, aside, moved.error);
            return std::nullopt;
        }
    }
    HXZA_LOG(error) << fmt::format("Could not keep {}: every name for it beside it is taken", path);
    return std::nullopt;
}

} // namespace hxza::cosave
