/*
 * Sets up one run of the host around the loader: a game folder, the host's subsystems installed
 * into the image, and the working directory switched into that folder until the scenario is
 * destroyed. A default scenario makes a fresh folder under the Windows temp directory, named after
 * the current process id, so that later runs can sweep up folders whose processes have ended. The
 * destructor restores the previous directory and removes an owned folder as far as Windows allows.
 * The loader DLL is loaded at most once per process, and the host's start-up is then run by
 * calling through the start-up slot with recognisable arguments.
 */
#include "Scenario.h"

#include "AnsiText.h"
#include "CodeSites.h"
#include "FrameTiming.h"
#include "HostSubsystems.h"
#include "Resources.h"
#include "ScriptHost.h"
#include "Startup.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace refhost {
namespace {

namespace fs = std::filesystem;

constexpr const char* loaderFile = "HXZAModLoader.dll";
constexpr const char* logFile = "HXZAModLoader.log";
// Folder names are the prefix, the owning process id, a dash and a suffix: process 4242 with
// suffix "0" gives "hxza-e2e-4242-0". removeLeftovers reads the id back from the digits that
// follow the prefix.
constexpr std::string_view folderPrefix = "hxza-e2e-";

// GetTempPathA returns the length without the terminator when the path fits, and the size it needs
// when it does not. A result above MAX_PATH therefore means the buffer was too small, and it
// throws rather than use a cut-off path.
fs::path scenariosRoot() {
    char temp[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length > MAX_PATH) {
        throw std::runtime_error("no Windows temp directory");
    }
    return fs::path(temp) / "hxza-e2e";
}

// A process id that cannot be opened counts as not running. With a zero timeout,
// WaitForSingleObject gives WAIT_TIMEOUT only while the process has not yet ended.
bool processRuns(DWORD id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr) {
        return false;
    }
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

std::string folderName(DWORD owner, const std::string& suffix) {
    return std::string(folderPrefix) + std::to_string(owner) + "-" + suffix;
}

// Deletes what it can and skips the rest: every entry is visited once, whatever fails.
void removeTree(const fs::path& folder) {
    // All entries are listed before any is deleted, so the iterator never walks a folder that is
    // changing under it. An error while listing ends the listing early, but what was found is
    // still removed.
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    for (const fs::path& entry : entries) {
        std::error_code ignored;
        // symlink_status does not follow links, so a link to a directory is removed as a link and
        // its target is never descended into.
        if (fs::is_directory(fs::symlink_status(entry, ignored))) {
            removeTree(entry);
        } else {
            fs::remove(entry, ignored);
        }
    }
    // This fails while anything is left inside, for example a log file a loaded loader still holds
    // open. The folder then stays behind for a later run's sweep.
    fs::remove(folder, error);
}

// A loaded loader keeps its log file open until its process ends, so a game folder can often be
// removed only by a later run: sweep the folders of processes that have ended. Test processes
// run side by side, so each sweeper first claims a folder by renaming it to a name of its own;
// only one of them can succeed, and no two ever delete in the same folder.
void removeLeftovers(const fs::path& root) {
    std::error_code error;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(folderPrefix, 0) != 0) {
            continue;
        }
        // strtoul stops at the dash after the id, so "hxza-e2e-4242-removing-3" yields 4242. A
        // claimed folder therefore still names its claimer, and is swept by a later run if the
        // claimer dies before it finishes.
        const DWORD owner = std::strtoul(name.c_str() + folderPrefix.size(), nullptr, 10);
        // The current process never sweeps its own folders; its scenarios' destructors remove
        // those.
        if (owner != GetCurrentProcessId() && !processRuns(owner)) {
            stale.push_back(it->path());
        }
    }
    // claims is static, so every claim name this process uses differs, across calls too: after two
    // claims the next one is "removing-2". MoveFileA fails when another sweeper has already
    // renamed the folder, so only the process whose rename succeeds deletes it.
    static unsigned claims = 0;
    for (const fs::path& folder : stale) {
        const fs::path claimed = root / folderName(GetCurrentProcessId(), "removing-" + std::to_string(claims++));
        if (MoveFileA(folder.string().c_str(), claimed.string().c_str())) {
            removeTree(claimed);
        }
    }
}

// The sweep runs before a name is chosen. create_directory returns false for a name that already
// exists, so n counts up to the first free one: if "-0" and "-1" exist, the folder ends in "-2".
fs::path freshFolder() {
    const fs::path root = scenariosRoot();
    fs::create_directories(root);
    removeLeftovers(root);
    for (unsigned n = 0;; ++n) {
        const fs::path candidate = root / folderName(GetCurrentProcessId(), std::to_string(n));
        if (fs::create_directory(candidate)) {
            return candidate;
        }
    }
}

// The stream state is checked only after the write, so a failed open and a short write both throw.
void writeWhole(const fs::path& path, std::string_view content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace

// Only this constructor sets ownsFolder_, so only a fresh folder is deleted by the destructor.
Scenario::Scenario() : folder_(freshFolder()), ownsFolder_(true) {
    enter(StartupSlot::install);
}

// fs::absolute runs before enter changes the working directory, so a relative path is resolved
// against the directory current at construction and stays valid afterwards. ownsFolder_ stays
// false, so the folder is left in place.
Scenario::Scenario(fs::path gameFolder, StartupSlot slot) : folder_(fs::absolute(std::move(gameFolder))) {
    if (!fs::is_directory(folder_)) {
        throw std::runtime_error("no game folder " + folder_.string());
    }
    enter(slot);
}

// With keep, the start-up slot is left as it stands, possibly already swapped by a loaded loader.
// The previous directory is saved just before the switch so that the destructor can return to it.
void Scenario::enter(StartupSlot slot) {
    if (slot == StartupSlot::install) {
        startup::install(1);
    }
    resources::install(ansiText(folder_));
    frameTiming::install();
    codeSites::install();
    subsystems::install();
    scriptHost::install();
    previousDirectory_ = fs::current_path();
    fs::current_path(folder_);
}

// The error_code overload keeps a failing restore from throwing out of the destructor. A loaded
// loader is not unloaded here.
Scenario::~Scenario() {
    std::error_code ignored;
    fs::current_path(previousDirectory_, ignored);
    if (ownsFolder_) {
        removeTree(folder_);
    }
}

void Scenario::writeConfig(std::string_view text) const {
    writeFile("config.toml", text);
}

void Scenario::writeFile(const fs::path& relative, std::string_view content) const {
    const fs::path path = folder_ / relative;
    fs::create_directories(path.parent_path());
    writeWhole(path, content);
}

void Scenario::makeFolder(const fs::path& relative) const {
    fs::create_directories(folder_ / relative);
}

// The folder is created first, so the host is never pointed at a directory that does not exist.
// ansiText turns the path into the narrow form the host takes.
void Scenario::setResourceFolder(const fs::path& relative) const {
    makeFolder(relative);
    resources::setDirectory(ansiText(folder_ / relative));
}

// GetModuleFileNameA with a null module gives the path of the running executable. When the path is
// cut off, it returns the buffer size, MAX_PATH + 1, which the check below rejects.
fs::path Scenario::programFolder() {
    char path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length > MAX_PATH) {
        throw std::runtime_error("cannot tell where the running program lies");
    }
    return fs::path(path).parent_path();
}

HMODULE Scenario::loadLoader() {
    return loadLoader(programFolder() / loaderFile);
}

HMODULE Scenario::loadLoader(const fs::path& file) {
    // The check goes by module file name, so a copy with that name already loaded from any folder
    // is refused.
    if (GetModuleHandleA(loaderFile) != nullptr) {
        throw std::logic_error(std::string(loaderFile) +
                               " is loaded already: the loader starts once per process, so each "
                               "scenario needs a process of its own");
    }
    const std::string path = ansiText(file);
    loader_ = LoadLibraryA(path.c_str());
    if (loader_ == nullptr) {
        throw std::runtime_error("LoadLibraryA(" + path + ") failed with error " + std::to_string(GetLastError()));
    }
    return loader_;
}

// The loader is loaded only if this scenario has not loaded it; a copy loaded by other code makes
// loadLoader throw.
std::uint8_t Scenario::startLoader() {
    if (loader_ == nullptr) {
        loadLoader();
    }
    return callStartupSlot();
}

std::uint8_t Scenario::callStartupSlot() const {
    std::array<void*, 4> args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        args[i] = reinterpret_cast<void*>(startupArgs[i]);
    }
    return startup::callThroughSlot(args);
}

bool Scenario::logExists() const {
    return fs::exists(folder_ / logFile);
}

// The file is read in binary mode, so "\r\n" line ends reach the caller unchanged.
std::string Scenario::logText() const {
    std::ifstream file(folder_ / logFile, std::ios::binary);
    if (!file) {
        throw std::runtime_error("no " + std::string(logFile) + " in " + folder_.string());
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Splits on '\n' and drops one '\r' before it. A final line end adds no empty last line:
// "a\r\nb\n" gives "a", "b", while "a\n\nb" gives "a", "", "b", and empty text gives no lines.
std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> Scenario::logLines() const {
    return linesOf(logText());
}

} // namespace refhost
