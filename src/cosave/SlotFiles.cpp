#include "cosave/SlotFiles.h"

#include "core/Log.h"
#include "host/HostText.h"

#include <windows.h>

#include <vector>

namespace hxza::cosave {
namespace {

std::string backupPath(const std::string& path) {
    return path + ".bak";
}

// Each call reads the system's error code at once: logging may reset it.
struct Outcome {
    bool done;
    DWORD error;
};

Outcome moveFile(const std::string& from, const std::string& to, DWORD flags = 0) {
    if (MoveFileExA(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH)) {
        return {true, ERROR_SUCCESS};
    }
    return {false, GetLastError()};
}

Outcome removeFile(const std::string& path) {
    if (DeleteFileA(path.c_str())) {
        return {true, ERROR_SUCCESS};
    }
    const DWORD error = GetLastError();
    return {error == ERROR_FILE_NOT_FOUND, error};
}

Outcome flushFile(const std::string& path) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {false, GetLastError()};
    }
    const Outcome flushed = FlushFileBuffers(file) ? Outcome{true, ERROR_SUCCESS} : Outcome{false, GetLastError()};
    CloseHandle(file);
    return flushed;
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
    HXZA_LOG(warning) << fmt::format("Could not remove {} (error {})", path, error);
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

bool rollBack(const std::vector<Move>& done) {
    for (auto step = done.rbegin(); step != done.rend(); ++step) {
        const Outcome back = moveFile(step->to, step->from);
        if (!back.done) {
            logCannotPutBack(step->to, step->from, back.error);
            return false;
        }
    }
    return true;
}

bool removeBackups(const SlotFiles& files) {
    bool removed = true;
    for (const std::string& path : files.paths) {
        const Outcome outcome = removeFile(backupPath(path));
        if (!outcome.done) {
            logCannotRemove(backupPath(path), outcome.error);
            removed = false;
        }
    }
    return removed;
}

// The staged files go into place over whatever is there; the backups then go.
bool finishCommit(const SlotFiles& files, const std::array<bool, 3>& staged) {
    for (std::size_t i = 0; i < files.paths.size(); ++i) {
        if (!staged[i]) {
            continue;
        }
        const Outcome installed = moveFile(stagedPath(files.paths[i]), files.paths[i], MOVEFILE_REPLACE_EXISTING);
        if (!installed.done) {
            logCannotReplace(files.paths[i], installed.error);
            return false;
        }
    }
    removeBackups(files); // one left over is removed at the next save or load
    HXZA_LOG(warning) << fmt::format(
        "A save of slot {} in {} was cut short after it had put a file in place; the rest of it was put in "
        "place.",
        files.slot, files.directory);
    return true;
}

// The backups go back where they were; the staged files then go.
bool undoCommit(const SlotFiles& files, const std::array<bool, 3>& backedUp) {
    for (std::size_t i = files.paths.size(); i-- > 0;) {
        if (!backedUp[i]) {
            continue;
        }
        const Outcome restored = moveFile(backupPath(files.paths[i]), files.paths[i]);
        if (!restored.done) {
            logCannotPutBack(backupPath(files.paths[i]), files.paths[i], restored.error);
            return false;
        }
    }
    removeStaged(files); // one left over is removed at the next save or load
    HXZA_LOG(warning) << fmt::format(
        "A save of slot {} in {} was cut short before it had put a file in place; the previous save stays.",
        files.slot, files.directory);
    return true;
}

} // namespace

SlotFiles slotFiles(const std::string& directory, std::int32_t slot) {
    return {slot,
            directory,
            {fmt::format("{}cosave_{:04}.bin", directory, slot), fmt::format("{}slot_{:04}.bin", directory, slot),
             fmt::format("{}{:04}.bin", directory, slot)}};
}

std::string stagedPath(const std::string& path) {
    return path + ".tmp";
}

std::optional<bool> fileExists(const std::string& text, std::error_code& error) {
    const std::optional<std::filesystem::path> path = pathFromHostText(text);
    if (!path) {
        error = std::make_error_code(std::errc::illegal_byte_sequence);
        return std::nullopt;
    }
    if (GetFileAttributesW(path->c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        return false;
    }
    error = std::error_code(static_cast<int>(code), std::system_category());
    return std::nullopt;
}

bool settleSlot(const SlotFiles& files) {
    std::array<bool, 3> staged{};
    std::array<bool, 3> backedUp{};
    for (std::size_t i = 0; i < files.paths.size(); ++i) {
        const std::optional<bool> isStaged = present(stagedPath(files.paths[i]));
        const std::optional<bool> isBackedUp = isStaged ? present(backupPath(files.paths[i])) : std::nullopt;
        if (!isBackedUp) {
            return false;
        }
        staged[i] = *isStaged;
        backedUp[i] = *isBackedUp;
    }
    const auto any = [](const std::array<bool, 3>& set) { return set[0] || set[1] || set[2]; };
    if (!any(staged) && !any(backedUp)) {
        return true;
    }
    return staged[0] ? undoCommit(files, backedUp) : finishCommit(files, staged);
}

bool flushStaged(const SlotFiles& files) {
    for (const std::string& path : files.paths) {
        const Outcome flushed = flushFile(stagedPath(path));
        if (!flushed.done) {
            HXZA_LOG(error) << fmt::format("Could not flush {} (error {})", stagedPath(path), flushed.error);
            return false;
        }
    }
    return true;
}

bool commitStaged(const SlotFiles& files) {
    std::vector<Move> done;
    const auto fail = [&](const std::string& path, DWORD error) {
        logCannotReplace(path, error);
        if (rollBack(done)) {
            removeStaged(files);
        }
        return false;
    };
    for (const std::string& path : files.paths) {
        // No replacing here: a backup name that is taken holds a save that is not settled.
        const Outcome backedUp = moveFile(path, backupPath(path));
        if (backedUp.done) {
            done.push_back({path, backupPath(path)});
        } else if (backedUp.error != ERROR_FILE_NOT_FOUND) { // a slot without that file has nothing to keep
            return fail(path, backedUp.error);
        }
    }
    for (const std::string& path : files.paths) {
        const Outcome installed = moveFile(stagedPath(path), path);
        if (!installed.done) {
            return fail(path, installed.error);
        }
        done.push_back({stagedPath(path), path});
    }
    removeBackups(files); // one left over is removed at the next save or load
    return true;
}

bool removeStaged(const SlotFiles& files) {
    // The staged cosave goes last: while it is there, a settle undoes rather than finishes.
    for (std::size_t i = files.paths.size(); i-- > 0;) {
        const std::string staged = stagedPath(files.paths[i]);
        const Outcome removed = removeFile(staged);
        if (!removed.done) {
            logCannotRemove(staged, removed.error);
            return false;
        }
    }
    return true;
}

std::optional<std::string> setAside(const std::string& path) {
    const std::size_t extension = path.rfind('.');
    const std::string stem = path.substr(0, extension);
    const std::string suffix = extension == std::string::npos ? std::string() : path.substr(extension);
    for (int attempt = 1; attempt < 100; ++attempt) {
        const std::string aside =
            attempt == 1 ? stem + ".unmatched" + suffix : fmt::format("{}.unmatched-{}{}", stem, attempt, suffix);
        const Outcome moved = moveFile(path, aside);
        if (moved.done) {
            return aside;
        }
        if (moved.error != ERROR_ALREADY_EXISTS && moved.error != ERROR_FILE_EXISTS) {
            HXZA_LOG(error) << fmt::format("Could not keep {} as {} (error {})", path, aside, moved.error);
            return std::nullopt;
        }
    }
    HXZA_LOG(error) << fmt::format("Could not keep {}: every name for it beside it is taken", path);
    return std::nullopt;
}

} // namespace hxza::cosave
