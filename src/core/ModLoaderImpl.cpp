// The loader object and its start-up sequence. init() is the spine of the loader: read top to
// bottom, it is everything that happens when the game starts.

#include "core/ModLoaderImpl.h"

#include "core/Config.h"
#include "core/FolderFiles.h"
#include "core/Guard.h"
#include "core/LoadFailure.h"
#include "core/Log.h"
#include "cosave/SlotFiles.h"
#include "crash/CrashHandler.h"
#include "fixes/FrameTiming.h"
#include "fixes/PatchFile.h"
#include "host/HookForwarders.h"
#include "host/HostMemory.h"
#include "host/HostText.h"
#include "host/layout/ArchiveList.h"
#include "host/layout/FrameTiming.h"
#include "host/layout/SaveFiles.h"
#include "host/layout/Squirrel.h"

#include <HXZAModLoader/HostAccessors.h>
#include <HXZAModLoader/Patching.h>

#include <windows.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

extern "C" IMAGE_DOS_HEADER __ImageBase; // this library's own image

HXZAModLoaderImpl modLoader;

namespace {

namespace fs = std::filesystem;

// Hands every regular file directly inside <resource dir>/<name> to `step`, in listing order. The
// resource directory is host text, in the ANSI code page. A missing folder is normal and logged
// at info; any other trouble is an error that ends this folder's walk only, and start-up goes on.
void forEachFileIn(const char* name, const char* absenceMessage, const std::function<void(const fs::path&)>& step) {
    hxza::guarded(fmt::format("Loading {}", name), [&] {
        const std::string folderText = fmt::format("{}/{}", hxza::getResourceDir(), name);
        const std::optional<fs::path> folder = hxza::pathFromHostText(folderText);
        if (!folder) {
            HXZA_LOG(error) << fmt::format("Cannot read {}: not text of the system's code page", folderText);
            return;
        }
        const auto walk = hxza::forEachRegularFile(*folder, step, [](const hxza::FolderTrouble& trouble) {
            HXZA_LOG(error) << hxza::describe(trouble, hxza::hostTextForLog(trouble.path));
        });
        if (walk == hxza::FolderWalk::Missing) {
            HXZA_LOG(info) << absenceMessage;
        }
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

} // namespace

void HXZAModLoaderImpl::loadConfig() {
    config = hxza::config::parseFile(hxza::config::fileName);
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
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const char*>(caller), &module)) {
        return "an unknown caller";
    }
    if (module == reinterpret_cast<HMODULE>(&__ImageBase)) {
        return std::string(loaderName);
    }
    if (const hxza::crash::PluginEntry* plugin = hxza::crash::recordedPlugin(module)) {
        return pluginName(plugin->name.view(), plugin->file.view());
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

void HXZAModLoaderImpl::loadPlugin(std::filesystem::path path) {
    const std::optional<std::string> name = hostFileName(path);
    if (!name) {
        return;
    }
    const std::string& fileName = *name;
    // The folder part came from the host's own text, so a name that converts gives a path that does.
    const std::optional<std::string> pathText = hxza::hostTextFromPath(path);
    const HMODULE library = pathText ? LoadLibraryA(pathText->c_str()) : nullptr;
    if (!library) {
        const DWORD error = GetLastError();
        HXZA_LOG(error) << fmt::format("Failed to load plugin {}", fileName);
        if (pathText) {
            HXZA_LOG(error) << hxza::explainLoadFailure(path, fileName, error);
        }
        return;
    }
    const auto getPlugin = reinterpret_cast<GetPluginFunction>(reinterpret_cast<void*>(GetProcAddress(library, "getPlugin")));
    if (!getPlugin) {
        FreeLibrary(library);
        HXZA_LOG(error) << fmt::format("Failed to find 'getPlugin' function for plugin {}", fileName);
        return;
    }
    // What it registers is its own: under its file name until getInfo has told its name.
    Registering plugin(registering, fileName);
    // From here the library stays loaded. A plug-in that fails is skipped, never the start-up:
    // the next plug-in and the game still run.
    try {
        HXZAPlugin* object = getPlugin(this);
        if (!object) {
            HXZA_LOG(error) << fmt::format("Plugin {} returned no plugin object, skipped", fileName);
            return;
        }
        {
            const PluginInfo info = object->getInfo();
            HXZA_LOG(info) << fmt::format("Plugin {} {}.{}.{} loaded.", info.name, info.major, info.minor, info.patch);
            hxza::crash::notePlugin(library, fileName, info);
            plugin.rename(pluginName(info.name, fileName));
        }
        loadedPlugins.push_back(object);
        const hxza::crash::PluginStarting starting(library);
        object->onLoad();
    } catch (const std::exception& failure) {
        HXZA_LOG(error) << fmt::format("Plugin {} failed to start: {}", fileName, failure.what());
    } catch (...) {
        HXZA_LOG(error) << fmt::format("Plugin {} failed to start: unknown exception", fileName);
    }
}

void HXZAModLoaderImpl::init() {
    using namespace hxza;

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

    HXZA_LOG(info) << "Loading patches...";
    forEachFileIn("patches", "Patches directory not found, skipping.", [](const fs::path& file) {
        if (const auto name = hostFileName(file)) {
            // A file that fails (one line too long for memory) is skipped; the next one applies.
            guarded(fmt::format("Patch file {}", *name), [&] { fixes::applyPatchFile(file, *name, patchBytes); });
        }
    });

    HXZA_LOG(info) << "Loading plugins...";
    forEachFileIn("plugins", "Plugins directory not found, skipping.",
                  [this](const fs::path& file) { loadPlugin(file); });

    HXZA_LOG(info) << "HXZAModLoader initialized!";
}
