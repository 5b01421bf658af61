#include "host/HookForwarders.h"

#include "core/Guard.h"
#include "core/ModLoaderImpl.h"
#include "host/layout/SaveFiles.h"

#include <HXZAModLoader/HostAccessors.h>

#include <atomic>

// Each forwarder is an entry from the host: nothing the loader throws may pass it (see Guard.h).
// Where the host waits for an outcome, a failed step reports the host's own failure code.

namespace hxza::host {
namespace {

// A save block whose build broke off holds part of the game state, and the registry part of the
// sections: such a save is refused, so the slot keeps its previous save.
std::atomic<bool> lastBuildFailed{false};

// A worker that failed before it reported: the host waits on its in-progress byte, so it is told
// the failure and the thread ends through the host, as the worker itself would have done.
void endFailedWorker(std::uint8_t GameSaveDataLayout::*inProgress, std::int32_t GameSaveDataLayout::*result,
                     std::int32_t failure) {
    if (auto* save = reinterpret_cast<GameSaveDataLayout*>(getGameSaveData())) {
        save->*result = failure;
        save->*inProgress = 0;
    }
    endThread(0);
}

} // namespace

void installScriptFunctionsForwarder(HSQUIRRELVM vm) {
    // The host finds its VM's stack as it left it, whatever was pushed before a failure.
    const SQInteger top = sq_gettop(vm);
    if (!guarded("Installing script functions", [vm] { modLoader.installScriptFunctions(vm); })) {
        sq_settop(vm, top);
    }
}

void buildSaveBlockForwarder(void*, std::uint8_t* block) {
    const bool built = guarded("Building the save block", [block] { modLoader.cosave().buildSaveBlockHook(block); });
    lastBuildFailed.store(!built);
}

void applySaveBlockForwarder(void*, const std::uint8_t* block) {
    guarded("Applying the save block", [block] { modLoader.cosave().applySaveBlockHook(block); });
}

// The workers end their thread through the host; the return is never reached in the host. A save
// whose block could not be built is refused (that failure is logged already).
std::uint32_t saveSlotThreadForwarder(void*) {
    if (lastBuildFailed.load() || !guarded("Saving", [] { modLoader.cosave().saveSlotThread(); })) {
        endFailedWorker(&GameSaveDataLayout::saveInProgress, &GameSaveDataLayout::saveResult, saveFailed);
    }
    return 0;
}

std::uint32_t loadSlotThreadForwarder(void*) {
    if (!guarded("Loading", [] { modLoader.cosave().loadSlotThread(); })) {
        endFailedWorker(&GameSaveDataLayout::loadInProgress, &GameSaveDataLayout::loadResult, loadFailed);
    }
    return 0;
}

void initArchiveListForwarder() {
    guarded("Building the archive list", [] { modLoader.initArchiveList(); });
}

} // namespace hxza::host
