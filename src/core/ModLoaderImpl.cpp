// The loader object and its start-up sequence. init() is the spine of the loader: read top to
// bottom, it is everything that happens when the game starts.

#include "core/ModLoaderImpl.h"

#include "core/Config.h"
#include "core/FolderFiles.h"
#include "core/Guard.h"
#include "core/LoadFailure.h"
#include "core/Log.h"
#include "cosave/SlotFiles.h"
#include "core/PluginAbi.h"
#include "core/PluginBoundary.h"
#include "core/PluginLibrary.h"
#include "crash/CrashHandler.h"
#include "fixes/FrameTiming.h"
#include "fixes/PatchFile.h"
#include "fixes/WriteConflicts.h"
#include "host/HookForwarders.h"
#include "host/HostMemory.h"
#include "host/HostText.h"
#include "host/ModuleHeap.h"
#include "host/PrimitiveWrites.h"
#include "host/SystemPages.h"
#include "host/layout/StartupWrites.h"
#include "host/layout/ArchiveList.h"
#include "host/layout/FrameTiming.h"
#include "host/layout/SaveFiles.h"
#include "host/layout/Squirrel.h"

#include <HXZAModLoader/HostAccessors.h>
#include <HXZAModLoader/Patching.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

extern "C" IMAGE_DOS_HEADER __ImageBase; // this library's own image

HXZAModLoaderImpl modLoader;

namespace {

namespace fs = std::filesystem;

// Hands every regular file directly inside <resource dir>/<name> to `step`, by name (FolderFiles.h),
// and every other entry (a folder, mostly) to `other`, which names it at info. The resource
// directory is host text, in the ANSI code page. A missing folder is normal and logged at info,
// `absenceMessage` filled with the folder looked for; any other trouble is an error that ends this
// folder's walk only, and start-up goes on.
void forEachFileIn(const char* name, const char* absenceMessage, const std::function<void(const fs::path&)>& step,
                   const std::function<void(const fs::path&)>& other) {
    hxza::guarded(fmt::format("Loading {}", name), [&] {
        const std::string folderText = fmt::format("{}/{}", hxza::getResourceDir(), name);
        const std::optional<fs::path> folder = hxza::pathFromHostText(folderText);
        if (!folder) {
            HXZA_LOG(error) << fmt::format("Cannot read {}: not text of the system's code page", folderText);
            return;
        }
        const auto walk = hxza::forEachRegularFile(
            *folder, step,
            [](const hxza::FolderTrouble& trouble) {
                HXZA_LOG(error) << hxza::describe(trouble, hxza::hostTextForLog(trouble.path));
            },
            other);
        if (walk == hxza::FolderWalk::Missing) {
            HXZA_LOG(info) << fmt::format(fmt::runtime(absenceMessage), folderText);
        }
    });
}

// A plug-in is a DLL: readme files, debug files and the like beside plug-ins are no plug-ins.
bool isPluginFile(const fs::path& file) {
    const fs::path::string_type name = file.filename().native();
    constexpr std::string_view extension = ".dll";
    if (name.size() <= extension.size()) {
        return false;
    }
    return std::equal(extension.begin(), extension.end(), name.end() - extension.size(), [](char wanted, auto c) {
        return c < 0x80 && std::tolower(static_cast<unsigned char>(c)) == wanted;
    });
}

// The file's name as host text: log messages and the host's narrow calls name files in the ANSI
// code page. A name with a character outside it is logged and the file skipped: no narrow call
// could open it, and its name would be written wrongly into the log.
std::optional<std::string> hostFileName(const fs::path& file) {
    std::optional<std::string> name = hxza::hostTextFromPath(file.filename());
    if (!name) {
        HXZA_LOG(error) << fmt::format("Skipped {}: its name has characters outside the system's code page",
                                       hxza::hostTextForLog(file));
    }
    return name;
}

ByteVector bytesOf(const hxza::host::FixedPatch& patch) {
    return ByteVector(patch.bytes, patch.bytes + patch.size);
}

constexpr std::string_view loaderName = "HXZAModLoader";

// A plug-in as warnings name it.
std::string pluginName(std::string_view name, std::string_view file) {
    return fmt::format("{} ({})", name, file);
}

// The module whose code holds `address`, or null.
HMODULE moduleOf(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<const char*>(address), &module);
    return module;
}

bool isLoader(HMODULE module) {
    return module == reinterpret_cast<HMODULE>(&__ImageBase);
}

// A module as warnings name it: a started plug-in "<name> (<file>)", the loader, or its file name.
std::string moduleName(HMODULE module) {
    if (!module) {
        return "an unknown caller";
    }
    if (isLoader(module)) {
        return std::string(loaderName);
    }
    if (const hxza::crash::PluginEntry* plugin = hxza::crash::recordedPlugin(module)) {
        return plugin->described ? pluginName(plugin->name.view(), plugin->file.view())
                                 : std::string(plugin->file.view());
    }
    // The module's file name as the system gives it, in the code page like the log's other file
    // names: cut off at the last separator rather than read as a path.
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return "an unknown module";
    }
    const std::string_view text(path, length);
    return std::string(text.substr(text.find_last_of("\\/") + 1));
}

// Start-up's record of who wrote which bytes of the game, for the warnings about writes over
// another writer's bytes. It outlives start-up: a plug-in's thread may still be writing as
// start-up ends.
hxza::fixes::WriteConflicts startupConflicts;

// Listens to the primitives while plug-ins load: their writes are checked too.
void checkPluginWrite(const void* caller, hxza::crash::WriteKind kind, std::uint64_t offset, std::size_t size) noexcept {
    hxza::guarded("Checking a plug-in's write into the game", [&] {
        if (const std::optional<std::string> writer = modLoader.pluginWriter(caller)) {
            startupConflicts.wrote(startupConflicts.plugin(*writer), kind, 0, offset, size);
        }
    });
}

struct StartupCounts {
    std::size_t patchFiles = 0;
    std::size_t linesApplied = 0;
    std::size_t linesSkipped = 0;
    std::size_t pluginsLoaded = 0;  // and started
    std::size_t pluginsRefused = 0; // or failed to start
};

void logStartupSummary(const StartupCounts& counts, std::size_t conflicts, std::chrono::steady_clock::duration took) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    HXZA_LOG(info) << fmt::format(
        "Start-up took {} ms: {} patch files, {} lines applied, {} skipped; {} plug-ins loaded, {} refused; "
        "{} write conflicts",
        milliseconds, counts.patchFiles, counts.linesApplied, counts.linesSkipped, counts.pluginsLoaded,
        counts.pluginsRefused, conflicts);
}

// How a plug-in is served: the calls of its C++ ABI, which decides how the loader calls it.
struct Serving {
    const hxza::PluginBoundary* boundary = nullptr; // null: no 64-bit DLL the loader can read
    bool refused = false;
};

// Told from the plug-in's file before any of its code runs (its DllMain runs inside LoadLibraryA),
// and logged: its ABI at info, a refusal at error. A file that is no 64-bit DLL is left to
// LoadLibraryA, which fails and says why.
Serving servingOf(const fs::path& path, const std::string& fileName) {
    const std::optional<hxza::AbiVerdict> verdict = hxza::judgePluginFile(path);
    if (!verdict) {
        return {};
    }
    const hxza::PluginBoundary* boundary = verdict->abi ? hxza::boundaryFor(*verdict->abi) : nullptr;
    if (!boundary) {
        const std::string reason =
            verdict->abi ? fmt::format("it is built for the {} C++ ABI ({}), which this loader, built for the {} one, "
                                       "does not serve",
                                       hxza::abiName(*verdict->abi), verdict->evidence, hxza::abiName(hxza::nativeAbi()))
                         : verdict->evidence;
        HXZA_LOG(error) << fmt::format("Plugin {} refused: {}; it is not loaded.", fileName, reason);
        return {nullptr, true};
    }
    HXZA_LOG(info) << fmt::format("{}: built for the {} C++ ABI ({})", fileName, hxza::abiName(*verdict->abi),
                                  verdict->evidence);
    return {boundary, false};
}

} // namespace

void HXZAModLoaderImpl::loadConfig() {
    config = hxza::config::parseFile(hxza::config::fileName, configWarnings);
}

void HXZAModLoaderImpl::setupLogging() {
    hxza::log::setup(hxza::config::read(config, hxza::config::logLevel));
}

void HXZAModLoaderImpl::openConsole() {
    // The results are ignored: without a console the game still runs, only unseen.
    AllocConsole();
    FILE* stream = nullptr;
    freopen_s(&stream, "CONOUT$", "w", stdout);
    freopen_s(&stream, "CONOUT$", "w", stderr);
    freopen_s(&stream, "CONIN$", "r", stdin);
}

HXZAModLoaderImpl::Registering::Registering(std::string& current, std::string name)
    : current_(current), previous_(std::exchange(current, std::move(name))) {}

HXZAModLoaderImpl::Registering::~Registering() {
    current_ = std::move(previous_);
}

std::string HXZAModLoaderImpl::registrantFor(const void* caller) const {
    if (!registering.empty()) {
        return registering;
    }
    // After start-up: the module the call came from. A plug-in's own call returns into it (the
    // SDK's helpers are inline, so they are compiled into the plug-in as well).
    return moduleName(moduleOf(caller));
}

std::optional<std::string> HXZAModLoaderImpl::pluginWriter(const void* caller) const {
    const HMODULE module = moduleOf(caller);
    if (isLoader(module)) {
        // A plug-in's tail call returns straight into the loader: the plug-in that is starting.
        // Otherwise it is the loader's own write, known by its place.
        return registering != loaderName ? std::optional<std::string>(registering) : std::nullopt;
    }
    return moduleName(module);
}

bool HXZAModLoaderImpl::loadPlugin(std::filesystem::path path) {
    const std::optional<std::string> name = hostFileName(path);
    if (!name) {
        return false;
    }
    const std::string& fileName = *name;
    const Serving serving = servingOf(path, fileName);
    if (serving.refused) {
        return false;
    }
    // The folder part came from the host's own text, so a name that converts gives a path that does.
    const std::optional<std::string> pathText = hxza::hostTextFromPath(path);
    const HMODULE library = pathText ? hxza::loadPluginLibrary(path, *pathText) : nullptr;
    if (!library) {
        const DWORD error = GetLastError();
        HXZA_LOG(error) << fmt::format("Failed to load plugin {}", fileName);
        if (pathText) {
            HXZA_LOG(error) << hxza::explainLoadFailure(path, fileName, error);
        }
        return false;
    }
    const FARPROC getPlugin = GetProcAddress(library, "getPlugin");
    if (!getPlugin) {
        FreeLibrary(library);
        HXZA_LOG(error) << fmt::format("Failed to find 'getPlugin' function for plugin {}", fileName);
        return false;
    }
    const hxza::PluginBoundary* boundary = serving.boundary;
    if (!boundary) {
        // Windows loaded a file whose headers the loader could not read: nothing of it is called.
        HXZA_LOG(error) << fmt::format("Plugin {} refused: its file cannot be read as a 64-bit DLL; it is not "
                                       "loaded.", fileName);
        FreeLibrary(library);
        return false;
    }
    // Recorded before any of its code is called, so that a crash in it names it: by its file
    // until getInfo has told its name.
    hxza::crash::notePlugin(library, fileName);
    // What it registers is its own: under its file name until getInfo has told its name.
    Registering plugin(registering, fileName);
    // From here the library stays loaded. A plug-in that fails is skipped, never the start-up:
    // the next plug-in and the game still run.
    try {
        void* object = boundary->create(library, getPlugin);
        if (!object) {
            HXZA_LOG(error) << fmt::format("Plugin {} returned no plugin object, skipped", fileName);
            return false;
        }
        {
            const PluginInfo info = boundary->describe(library, object);
            HXZA_LOG(info) << fmt::format("Plugin {} {}.{}.{} loaded.", info.name, info.major, info.minor, info.patch);
            hxza::crash::describePlugin(library, info);
            plugin.rename(pluginName(info.name, fileName));
        }
        // An MSVC plug-in's object is an HXZAPlugin of that ABI: kept, never called through here.
        loadedPlugins.push_back(static_cast<HXZAPlugin*>(object));
        const hxza::crash::PluginStarting starting(library);
        boundary->start(object);
        return true;
    } catch (const std::exception& failure) {
        HXZA_LOG(error) << fmt::format("Plugin {} failed to start: {}", fileName, failure.what());
    } catch (...) {
        HXZA_LOG(error) << fmt::format("Plugin {} failed to start: unknown exception", fileName);
    }
    return false;
}

void HXZAModLoaderImpl::init() {
    using namespace hxza;
    const auto started = std::chrono::steady_clock::now();

    // Everything registered until the plug-ins load, and after start-up by the loader's own code,
    // is the loader's.
    const Registering loader(registering, std::string(loaderName));
    loadConfig();
    if (config::read(config, config::enableConsole)) {
        openConsole();
    }
    setupLogging();
    if (config::read(config, config::crashReport)) {
        crash::install(config::read(config, config::disableVSync));
    }
    HXZA_LOG(info) << "initializing HXZAModLoader version 0.0.1...";
    for (const std::string& warning : std::exchange(configWarnings, {})) {
        HXZA_LOG(warning) << warning;
    }
    HXZA_LOG(debug) << fmt::format("The game's objects come from {}", host::gameAllocatorDescription());

    if (config::read(config, config::disableVSync)) {
        patchBytes({0x00}, host::vsyncSwitch);
    }
    setFPSLimit(config::read(config, config::fpsLimit));
    setSpeedup(config::read(config, config::speedup));
    for (const host::FixedPatch& patch : host::fixedFramePatches) {
        patchBytes(bytesOf(patch), patch.offset);
    }

    redirectJump(reinterpret_cast<const void*>(&fixes::frameTimeHook), host::frameTimeRoutine);
    redirectJump(reinterpret_cast<const void*>(&fixes::setTargetFPSHook), host::setTargetFPSRoutine);
    redirectJump(reinterpret_cast<const void*>(&host::installScriptFunctionsForwarder), host::squirrel::vmCreatedSite);

    registerBuiltinScriptFunctions();

    // The host's own list filling between the call site and its continuation is skipped.
    redirectCall(reinterpret_cast<const void*>(&host::initArchiveListForwarder), host::archiveListCallSite);
    redirectJump(getBaseOffset() + host::archiveListContinue, host::archiveListHostCode);

    redirectJump(reinterpret_cast<const void*>(&host::buildSaveBlockForwarder), host::buildSaveBlockRoutine);
    redirectJump(reinterpret_cast<const void*>(&host::saveSlotThreadForwarder), host::saveWorkerRoutine);
    redirectJump(reinterpret_cast<const void*>(&host::applySaveBlockForwarder), host::applySaveBlockRoutine);
    redirectJump(reinterpret_cast<const void*>(&host::loadSlotThreadForwarder), host::loadWorkerRoutine);

    registerBuiltinSections();
    // Before the game lists its saves: a save cut short by the last run is settled, so that no
    // slot shows empty or half-saved.
    guarded("Settling saves cut short", [] { cosave::settleSaveFolder(cosave::hostSaveDirectory()); });

    // From here on, a write over bytes another writer wrote before is a warning naming both.
    for (const host::StartupWrite& write : host::startupWrites) {
        if (host::madeAtStartup(write, config::read(config, config::disableVSync))) {
            startupConflicts.loaderWrote(write);
        }
    }
    StartupCounts counts;

    HXZA_LOG(info) << "Loading patches...";
    {
        // The lines of the whole folder are one batch of writes: each page they touch is made
        // writable once, and every page has its protection back when the folder is done.
        host::WriteBatch batch(host::systemPages());
        char* const base = getBaseOffset();
        const fixes::PatchWriter write = [&](const ByteVector& bytes, std::uint64_t offset) {
            batch.write(base + offset, bytes.data(), bytes.size());
        };
        forEachFileIn(
            "patches", "Patches directory not found ({}), skipping.",
            [&](const fs::path& file) {
                if (const auto name = hostFileName(file)) {
                    // A file that fails (one line too long for memory) is skipped; the next one applies.
                    guarded(fmt::format("Patch file {}", *name), [&] {
                        if (const auto applied = fixes::applyPatchFile(file, *name, write, &startupConflicts)) {
                            ++counts.patchFiles;
                            counts.linesApplied += applied->applied;
                            counts.linesSkipped += applied->skipped;
                        }
                    });
                }
            },
            [](const fs::path& other) {
                HXZA_LOG(info) << fmt::format("Skipped folder {} in patches: patch files are the files directly in it.",
                                              hostTextForLog(other.filename()));
            });
    }

    HXZA_LOG(info) << "Loading plugins...";
    host::listenToPrimitiveWrites(&checkPluginWrite);
    forEachFileIn(
        "plugins", "Plugins directory not found ({}), skipping.",
        [&](const fs::path& file) {
            if (isPluginFile(file)) {
                ++(loadPlugin(file) ? counts.pluginsLoaded : counts.pluginsRefused);
            } else if (const auto name = hostFileName(file)) {
                HXZA_LOG(info) << fmt::format("Skipped {} in plugins: not a .dll file, so not a plug-in.", *name);
            }
        },
        [](const fs::path& other) {
            // A plug-in's own DLLs live in the folder of its name; they are no plug-ins.
            const std::string folder = hostTextForLog(other.filename());
            std::error_code error;
            if (fs::is_regular_file(fs::path(other) += ".dll", error)) {
                HXZA_LOG(info) << fmt::format("Folder {} in plugins: the DLL folder of {}.dll, not loaded as plug-ins.",
                                              folder, folder);
            } else {
                HXZA_LOG(info) << fmt::format(
                    "Skipped folder {} in plugins: no {}.dll beside it, and plug-ins are the .dll files directly in "
                    "plugins.",
                    folder, folder);
            }
        });
    host::listenToPrimitiveWrites(nullptr);

    startupConflicts.logUnlisted();
    startupConflicts.forget();
    logStartupSummary(counts, startupConflicts.found(), std::chrono::steady_clock::now() - started);
    HXZA_LOG(info) << "HXZAModLoader initialized!";
}
